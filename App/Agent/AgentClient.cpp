#include "Agent/AgentClient.h"

#include "Platform/DesktopApps.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace AgentClients {
namespace {

QString home() { return QDir::homePath(); }

QString folderFromEnvironment(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? value : fallback;
}

QString configHome() { return folderFromEnvironment("XDG_CONFIG_HOME", home() + "/.config"); }
QString codexHome() { return folderFromEnvironment("CODEX_HOME", home() + "/.codex"); }

bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

bool onSearchPath(const QString& program) { return !QStandardPaths::findExecutable(program, searchPath()).isEmpty(); }

// A desktop entry whose file name matches pattern in an applications folder.
bool hasDesktopEntry(const QString& pattern) {
    for (const QString& folder : DesktopAppIndex::applicationFolders())
        if (!QDir(folder).entryList({pattern}, QDir::Files | QDir::System).isEmpty()) return true;
    return false;
}

} // namespace

QString configPath(AgentClient client) {
    switch (client) {
    case AgentClient::claudeDesktop: return configHome() + "/Claude/claude_desktop_config.json";
    case AgentClient::claudeCode: return home() + "/.claude.json";
    case AgentClient::codex: return codexHome() + "/config.toml";
    case AgentClient::cursor: return home() + "/.cursor/mcp.json";
    case AgentClient::vscode: return configHome() + "/Code/User/mcp.json";
    case AgentClient::windsurf: return home() + "/.codeium/windsurf/mcp_config.json";
    }
    return {};
}

QString serversKey(AgentClient client) {
    switch (client) {
    case AgentClient::codex: return {};
    case AgentClient::vscode: return QStringLiteral("servers");
    default: return QStringLiteral("mcpServers");
    }
}

bool isInstalled(AgentClient client) {
    // A client that has written its configuration is here, wherever its
    // program lives (an AppImage, a folder of its own).
    if (QFileInfo::exists(configPath(client))) return true;
    switch (client) {
    case AgentClient::claudeDesktop:
        return onSearchPath("claude-desktop") || hasDesktopEntry("claude-desktop.desktop");
    case AgentClient::claudeCode: return !claudeCommand().isEmpty();
    case AgentClient::codex: return QFileInfo(codexHome()).isDir() || onSearchPath("codex");
    case AgentClient::cursor: return onSearchPath("cursor") || hasDesktopEntry("cursor*.desktop");
    case AgentClient::vscode: return onSearchPath("code") || hasDesktopEntry("code.desktop");
    case AgentClient::windsurf: return onSearchPath("windsurf") || hasDesktopEntry("windsurf.desktop");
    }
    return false;
}

QColor tint(AgentClient client) {
    switch (client) {
    case AgentClient::claudeDesktop: return QColor::fromRgbF(0.85f, 0.47f, 0.34f);
    case AgentClient::claudeCode: return QColor::fromRgbF(0.80f, 0.42f, 0.30f);
    case AgentClient::codex: return QColor::fromRgbF(0.06f, 0.55f, 0.45f);
    case AgentClient::cursor: return QColor::fromRgbF(0.35f, 0.35f, 0.40f);
    case AgentClient::vscode: return QColor::fromRgbF(0.13f, 0.47f, 0.85f);
    case AgentClient::windsurf: return QColor::fromRgbF(0.05f, 0.65f, 0.60f);
    }
    return {};
}

namespace {
struct Presentation {
    const char* title;
    const char* symbol;
    const char* detail;
};
Presentation presentation(AgentClient client) {
    switch (client) {
    case AgentClient::claudeDesktop: return {"Claude", "bubble.left.and.text.bubble.right.fill", "Claude desktop app"};
    case AgentClient::claudeCode: return {"Claude Code", "terminal.fill", "Claude in your terminal & IDE"};
    case AgentClient::codex: return {"ChatGPT \u00B7 Codex", "circle.hexagongrid.fill", "Codex in the ChatGPT app, CLI & IDE"};
    case AgentClient::cursor: return {"Cursor", "cursorarrow.rays", "Cursor agent"};
    case AgentClient::vscode: return {"VS Code", "chevron.left.forwardslash.chevron.right", "GitHub Copilot agent mode"};
    case AgentClient::windsurf: return {"Windsurf", "wind", "Windsurf Cascade"};
    }
    return {"", "", ""};
}
} // namespace

QString title(AgentClient client) { return QString::fromUtf8(presentation(client).title); }
QString symbol(AgentClient client) { return QString::fromLatin1(presentation(client).symbol); }
QString detail(AgentClient client) { return QString::fromUtf8(presentation(client).detail); }

QStringList searchPath() {
    QStringList folders = qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts);
    folders << home() + "/.local/bin" << QStringLiteral("/usr/local/bin");
    return folders;
}

QString claudeCommand() {
    for (const QString& candidate : {home() + "/.local/bin/claude", home() + "/.claude/local/claude"})
        if (isExecutableFile(candidate)) return candidate;
    return QStandardPaths::findExecutable(QStringLiteral("claude"), searchPath());
}

} // namespace AgentClients
