#pragma once
// Where the MCP session meets the agent tools: the tools/list entries and
// one tools/call. The default registry is AgentTools; tests install their
// own with setCurrent().

#include "Agent/AgentJSON.h"
#include "Platform/Task.h"

#include <QString>
#include <memory>
#include <optional>

class MCPSession;

// One tools/call request.
struct ToolCall {
    QString name;
    std::optional<Json> arguments;     // the "arguments" object, if any
    // Why the arguments were refused unread (ToolArgs::oversized); then
    // `arguments` is empty and no tool runs.
    std::optional<QString> refused;
    std::optional<Json> progressToken; // params._meta.progressToken, exactly as sent
    CancellationToken cancellation;    // fires on notifications/cancelled or a closed connection
    qsizetype bytes = 0;               // the request's length on the wire (large arguments are freed off the GUI thread)
};

class ToolRegistry {
public:
    virtual ~ToolRegistry() = default;
    // The "tools" list of the tools/list result.
    virtual Json definitions() const = 0;
    // Runs one call and answers the MCP tool result object; never throws
    // (failures are results with "isError" true). The session stays alive
    // for the whole call.
    virtual QCoro::Task<Json> call(ToolCall call, std::shared_ptr<MCPSession> session) = 0;

    static ToolRegistry& current();
    static void setCurrent(ToolRegistry* registry); // nullptr restores the default

    // The answer for a name no tool has.
    static Json unknownTool(const QString& name);
};
