#include "Agent/ToolRegistry.h"

#include "Agent/AgentTools.h"
#include "Agent/ToolOutput.h"

namespace {

ToolRegistry* installed = nullptr;

} // namespace

ToolRegistry& ToolRegistry::current() {
    return installed ? *installed : AgentTools::registry();
}

void ToolRegistry::setCurrent(ToolRegistry* registry) { installed = registry; }

Json ToolRegistry::unknownTool(const QString& name) {
    return ToolOutput::error(QStringLiteral("Unknown tool ") + ToolOutput::quoted(name) +
                             QStringLiteral(". Call tools/list for the available tools."));
}
