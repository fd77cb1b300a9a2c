#pragma once
// Registers the bridge, framelux-mcp, with the MCP client apps (their
// configuration files, or Claude Code's `claude mcp` command), removes it
// again, and tells each client's state. Files are read and written off the
// GUI thread; configurations are edited in place: other servers, unknown
// keys, their order, links and file modes stay as they were, and the first
// edit keeps a backup of the file as it was before.

#include "Agent/AgentClient.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

namespace AgentClientInstaller {

enum class Status { connected, outdated, notConnected, notInstalled };

// framelux-mcp beside the running application (links resolved).
QString bridgePath();
// Whether the application runs from an installed place (/usr/, /opt/ or
// ~/.local/), so that client entries keep working.
bool isInApplications();
// The JSON to add by hand: for a client, its servers key and the entry a
// connect writes into its file; without one, the common "mcpServers" form
// for any other MCP app. It names helper, or bridgePath() when empty.
QString configSnippet(std::optional<AgentClient> client = std::nullopt, const QString& helper = {});
// The command for Claude Code, naming bridgePath().
QString claudeCodeCommand();

// The client's state, read on a worker thread. Files are parsed again only
// when they have changed.
QCoro::Task<Status> status(AgentClient client);
// The same, on the calling thread.
Status statusNow(AgentClient client);

// Registers the bridge with the client; a note for the user. Throws
// ToolError with a message for the user.
QCoro::Task<QString> connect(AgentClient client);
// Removes the registration; throws as connect does.
QCoro::Task<> disconnect(AgentClient client);

// How long `claude` may take before it is ended (30 s).
void setClaudeTimeout(std::chrono::milliseconds timeout);

// The blocking steps behind connect and disconnect for one configuration
// file, with the bridge path given (also for tests).
namespace Files {
// The file's JSON text with the entry for helper set or removed under key;
// throws ToolError when the file can't be edited safely.
QByteArray withEntry(const QByteArray& original, AgentClient client, const QString& helper, const QString& fileName);
QByteArray withoutEntry(const QByteArray& original, AgentClient client, const QString& fileName);
// Reads, edits and writes the client's configuration file at path: keeps
// a first backup beside it, writes through links, keeps the mode, and
// leaves a file whose bytes would not change untouched.
void connect(AgentClient client, const QString& path, const QString& helper);
void disconnect(AgentClient client, const QString& path);
} // namespace Files

} // namespace AgentClientInstaller
