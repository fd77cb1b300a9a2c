#include "Agent/LaunchEnvironment.h"

#include "Platform/Paths.h"
// The bridge reads the record; the list and the rule live on its side.
#include "../../MCPBridge/SessionVariables.h"

#include <QSaveFile>

namespace LaunchEnvironment {

QString filePath() { return Paths::configFolder() + "/launch-environment"; }

bool record() {
    QByteArray text = "# The session of the running Framelux, for framelux-mcp. Rewritten at every launch.\n";
    for (std::string_view name : SessionVariables::names) {
        const QByteArray value = qgetenv(std::string(name).c_str());
        if (SessionVariables::acceptable(name, std::string_view(value.constData(), size_t(value.size()))))
            text += QByteArray(name.data(), qsizetype(name.size())) + '=' + value + '\n';
    }
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Owner-only before any content lands, so nobody else can read or change it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text);
    return file.commit();
}

} // namespace LaunchEnvironment
