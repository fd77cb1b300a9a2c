#pragma once
// The agent tools: every tool Framelux offers, the tools/list entries built
// from them, and the pipeline of one tools/call (client check, run, activity
// log, usage count). Each tool's handler gets a ToolContext for permission,
// progress, cancellation and announcements.

#include "Agent/AgentAccess.h"
#include "Agent/AgentJSON.h"
#include "Agent/ToolArgs.h"
#include "Agent/ToolOutput.h"
#include "Agent/ToolRegistry.h"
#include "Platform/Task.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MCPSession;

// What one call's handler may ask of its caller.
struct ToolContext {
    std::shared_ptr<MCPSession> session;
    std::optional<Json> progressToken; // exactly as the request sent it
    CancellationToken cancellation;

    // Asks the category's policy (and maybe the user); a refusal is thrown
    // as a denied ToolError carrying the refusal sentence.
    QCoro::Task<> require(AgentAccess::Category category, QString action) const;
    // "<client> <text>" while announcements are on, else nothing.
    std::optional<QString> announcement(const QString& text) const;
    // notifications/progress, only when the request carried a token.
    void progress(double value, std::optional<double> total = std::nullopt,
                  std::optional<QString> message = std::nullopt) const;
    // Throws "Cancelled." once the call has been cancelled.
    void checkCancelled() const;
};

struct AgentTool {
    QString name;
    QString title;
    QString description;
    bool readOnly = false;
    bool destructive = false;
    Json schema;
    // Takes its arguments by value: the coroutine keeps its own copies.
    std::function<QCoro::Task<ToolOutput>(ToolArgs, ToolContext)> run;
};

namespace AgentTools {

// Every tool in its group's order: status, capture, recording, video, image,
// library, output, settings.
const std::vector<AgentTool>& all();
const AgentTool* find(const QString& name);
// The "tools" of tools/list, built afresh each time.
Json definitions();
// One tools/call; never throws.
QCoro::Task<Json> call(ToolCall call, std::shared_ptr<MCPSession> session);
// The call pipeline for a known tool: client check, run, activity entry,
// usage count. Never throws.
QCoro::Task<Json> run(const AgentTool& tool, ToolCall call, std::shared_ptr<MCPSession> session);

// The registry the MCP session uses by default.
ToolRegistry& registry();

} // namespace AgentTools
