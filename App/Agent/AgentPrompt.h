#pragma once
// Consent prompts for AI agents: small floating panels at the top of the
// screen under the pointer, one at a time, first come first served. Each
// request ends with exactly one choice; 120 s without an answer is a refusal.
// A request whose asker has gone (its token fires: the agent's connection
// closed) ends as a refusal too: its panel closes, or it leaves the queue.

#include "Platform/Task.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace AgentPrompt {

enum class Choice { deny, allowOnce, allowAlways };

struct Request {
    QString title;
    QString message;
    QString symbol;                    // icon name
    QString allowTitle;
    std::optional<QString> alwaysTitle;
};

QCoro::Task<Choice> ask(Request request, CancellationToken cancellation = {});

// The panel on screen, if any (tests and the capture layer read it).
QWidget* currentPanel();
// Requests waiting behind the one on screen.
int queuedCount();

// Tests can answer prompts without panels.
using Responder = std::function<QCoro::Task<Choice>(const Request&)>;
void setResponder(Responder responder); // empty restores the panels

} // namespace AgentPrompt
