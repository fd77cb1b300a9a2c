#include "Agent/AgentTools.h"

#include "Agent/AgentFiles.h"
#include "Agent/CaptureActions.h"
#include "Agent/MCPSession.h"
#include "Agent/LibraryActions.h"
#include "Agent/OutputActions.h"
#include "Agent/RecordingActions.h"
#include "Agent/SettingsActions.h"
#include "Agent/StatusActions.h"
#include "Agent/VideoActions.h"
#include "Agent/Tools/AnnotateActions.h"
#include "Platform/ErrorCause.h"
#include "AppInfo.h"
#include "WebService/Usage.h"

#include <QHash>
#include <typeinfo>

QCoro::Task<> ToolContext::require(AgentAccess::Category category, QString action) const {
    std::shared_ptr<MCPSession> client = session;
    const CancellationToken token = cancellation;
    const std::optional<QString> refusal =
        co_await AgentAccess::shared().authorize(category, std::move(action), *client, token);
    // A call whose client has gone does nothing of what it asked, whatever
    // the answer.
    if (token.isCancelled()) throw ToolError(QStringLiteral("Cancelled."));
    if (refusal) throw ToolError(*refusal, true);
}

std::optional<QString> ToolContext::announcement(const QString& text) const {
    if (!AgentAccess::shared().announce()) return std::nullopt;
    return session->displayName() + QLatin1Char(' ') + text;
}

void ToolContext::progress(double value, std::optional<double> total, std::optional<QString> message) const {
    if (!progressToken || !session) return;
    Json params{{"progressToken", *progressToken}, {"progress", value}};
    if (total) params["total"] = *total;
    if (message) params["message"] = message->toStdString();
    session->notify(QStringLiteral("notifications/progress"), params);
}

void ToolContext::checkCancelled() const {
    if (cancellation.isCancelled()) throw ToolError(QStringLiteral("Cancelled."));
}

namespace AgentTools {

namespace {

// A handler's failure that is not a ToolError, as agents read it:
// "<description> [<domain> <code>]", tagged once (an export's failure may
// carry its tag already).
QString describeFailure(const std::exception& e) {
    if (const auto* app = dynamic_cast<const AppError*>(&e)) {
        if (closesWithOwnTag(*app)) return app->message();
        return app->message() + QStringLiteral(" [") + app->domain() + QLatin1Char(' ') + QString::number(app->code()) +
            QLatin1Char(']');
    }
    return QString::fromStdString(e.what()) + QStringLiteral(" [") + AppInfo::errorDomain + QStringLiteral(" 0]");
}

void log(const MCPSession& session, const QString& tool, const QString& summary, const char* outcome) {
    AgentAccess::shared().addActivity(session.displayName(), tool, summary, QString::fromLatin1(outcome));
}

class DefaultRegistry final : public ToolRegistry {
public:
    Json definitions() const override { return AgentTools::definitions(); }
    QCoro::Task<Json> call(ToolCall request, std::shared_ptr<MCPSession> session) override {
        return AgentTools::call(std::move(request), std::move(session));
    }
};

} // namespace

const std::vector<AgentTool>& all() {
    // The other groups join here, in order, as their tools are built.
    static const std::vector<AgentTool> tools = [] {
        std::vector<AgentTool> list;
        for (const auto* group : {&StatusActions::tools(), &CaptureActions::tools(), &RecordingActions::tools(), &VideoActions::tools(),
                                  &AnnotateActions::tools(), &LibraryActions::tools(), &OutputActions::tools(),
                                  &SettingsActions::tools()})
            list.insert(list.end(), group->begin(), group->end());
        return list;
    }();
    return tools;
}

const AgentTool* find(const QString& name) {
    static const QHash<QString, const AgentTool*> byName = [] {
        QHash<QString, const AgentTool*> table;
        for (const AgentTool& tool : all()) {
            Q_ASSERT_X(!table.contains(tool.name), "AgentTools", "two tools share a name");
            table.insert(tool.name, &tool);
        }
        return table;
    }();
    return byName.value(name, nullptr);
}

Json definitions() {
    Json list = Json::array();
    for (const AgentTool& tool : all()) {
        const std::string title = tool.title.toStdString();
        list.push_back(Json{
            {"name", tool.name.toStdString()},
            {"title", title},
            {"description", tool.description.toStdString()},
            {"inputSchema", tool.schema},
            {"annotations",
             {{"title", title},
              {"readOnlyHint", tool.readOnly},
              {"destructiveHint", tool.destructive},
              {"idempotentHint", false},
              {"openWorldHint", false}}},
        });
    }
    return list;
}

QCoro::Task<Json> call(ToolCall request, std::shared_ptr<MCPSession> session) {
    const AgentTool* tool = find(request.name);
    if (!tool) co_return ToolRegistry::unknownTool(request.name);
    co_return co_await run(*tool, std::move(request), std::move(session));
}

QCoro::Task<Json> run(const AgentTool& known, ToolCall request, std::shared_ptr<MCPSession> session) {
    const AgentTool* tool = &known;
    if (request.refused) {
        log(*session, tool->name, *request.refused, "error");
        co_return ToolOutput::error(*request.refused);
    }
    const std::optional<QString> refusal = co_await AgentAccess::shared().authorizeClient(*session);
    // The client has gone while it waited for the user: nothing runs for it.
    if (request.cancellation.isCancelled()) {
        log(*session, tool->name, QStringLiteral("Cancelled."), "error");
        co_return ToolOutput::error(QStringLiteral("Cancelled."));
    }
    if (refusal) {
        log(*session, tool->name, QStringLiteral("Refused"), "denied");
        co_return ToolOutput::error(*refusal);
    }

    // Taken, not copied: the arguments may be megabytes of small values.
    ToolArgs args(request.arguments ? std::move(*request.arguments) : Json::object(), request.bytes);
    ToolContext context{session, request.progressToken, request.cancellation};
    std::optional<QString> failure;
    const char* outcome = "error";
    try {
        // Where the call would write, checked before anything is made (the
        // writers check again when they write).
        for (const QString& key : AgentFiles::destinationArguments())
            if (const std::optional<QString> place = args.string(key)) AgentFiles::checkDestination(*place, key);
        auto running = tool->run(std::move(args), std::move(context));
        const ToolOutput output = co_await running;
        Usage::count(QStringLiteral("agent.") + tool->name);
        log(*session, tool->name, output.summary.value_or(tool->title), "ok");
        co_return output.result(false);
    } catch (const ToolError& e) {
        failure = e.message();
        outcome = e.denied() ? "denied" : "error";
    } catch (const std::exception& e) {
        failure = describeFailure(e);
    } catch (...) {
        failure = QStringLiteral("The tool failed. [") + AppInfo::errorDomain + QStringLiteral(" 0]");
    }
    log(*session, tool->name, *failure, outcome);
    co_return ToolOutput::error(*failure);
}

ToolRegistry& registry() {
    static DefaultRegistry instance;
    return instance;
}

} // namespace AgentTools
