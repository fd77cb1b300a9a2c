#pragma once
// The output tools: hand a capture to the user's desktop instead of
// returning it to the agent. copy_to_clipboard, pin_screenshot and
// show_in_framelux. Handlers keep no state; the pins belong to
// PinController and the clipboard to the system.

#include "Agent/AgentTools.h"

#include <QStringList>
#include <vector>

namespace OutputActions {

const std::vector<AgentTool>& tools();

QCoro::Task<ToolOutput> copy(ToolArgs args, ToolContext context);
QCoro::Task<ToolOutput> pin(ToolArgs args, ToolContext context);
QCoro::Task<ToolOutput> show(ToolArgs args, ToolContext context);

// The settings tabs show_in_framelux can open, in the settings page's order.
const QStringList& settingsTabs();
// Whether default_app may hand the file to the system: a regular file,
// not executable, that is an image, movie, GIF, PDF or document.
bool openableByDefaultApp(const QString& path);
// User-perceived characters (grapheme clusters).
qsizetype characterCount(const QString& text);

} // namespace OutputActions
