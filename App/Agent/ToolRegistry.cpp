#include "Agent/ToolRegistry.h"

#include "Agent/ToolOutput.h"

namespace {

class EmptyToolRegistry final : public ToolRegistry {
public:
    Json definitions() const override { return Json::array(); }
    QCoro::Task<Json> call(ToolCall call, std::shared_ptr<MCPSession>) override { co_return unknownTool(call.name); }
};

ToolRegistry* installed = nullptr;

} // namespace

ToolRegistry& ToolRegistry::current() {
    static EmptyToolRegistry empty;
    return installed ? *installed : empty;
}

void ToolRegistry::setCurrent(ToolRegistry* registry) { installed = registry; }

Json ToolRegistry::unknownTool(const QString& name) {
    return ToolOutput::error(QStringLiteral("Unknown tool \u201C") + name +
                             QStringLiteral("\u201D. Call tools/list for the available tools."));
}
