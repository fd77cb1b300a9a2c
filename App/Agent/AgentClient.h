#pragma once
// The MCP client apps Framelux can register its bridge with: where each
// keeps its configuration and how to tell that it is installed here.

#include "Base/RawEnum.h"

#include <QColor>
#include <QString>

enum class AgentClient { claudeDesktop, claudeCode, codex, cursor, vscode, windsurf };
FL_RAW_ENUM(AgentClient, {AgentClient::claudeDesktop, "claudeDesktop"}, {AgentClient::claudeCode, "claudeCode"},
            {AgentClient::codex, "codex"}, {AgentClient::cursor, "cursor"}, {AgentClient::vscode, "vscode"},
            {AgentClient::windsurf, "windsurf"})

namespace AgentClients {

// The configuration file the client reads; places follow $HOME,
// $XDG_CONFIG_HOME and $CODEX_HOME as they are now.
QString configPath(AgentClient client);
// The key of the servers object in a JSON configuration ("servers" or
// "mcpServers"); empty for Codex, whose configuration is TOML.
QString serversKey(AgentClient client);
// Whether the client's configuration file exists, its program is on the
// search path, its desktop entry is installed, or (Codex) its home folder
// exists. Reads the disk.
bool isInstalled(AgentClient client);
// The card colour of the client.
QColor tint(AgentClient client);
// What the Agents page shows of the client: its name ("ChatGPT · Codex"),
// the symbol of its icon and a one-line description.
QString title(AgentClient client);
QString symbol(AgentClient client);
QString detail(AgentClient client);

// The folders searched for client programs: the application's PATH, then
// ~/.local/bin and /usr/local/bin.
QStringList searchPath();
// The `claude` command: ~/.local/bin/claude, ~/.claude/local/claude, or
// the first on searchPath(); empty when there is none.
QString claudeCommand();

} // namespace AgentClients
