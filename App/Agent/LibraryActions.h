#pragma once
// The library tools: what agents may find in the user's captures. Handlers
// keep no state; they read the History folder and its index afresh.

#include "Agent/AgentTools.h"

#include <vector>

namespace LibraryActions {

// search_history, get_capture and manage_capture.
const std::vector<AgentTool>& tools();

QCoro::Task<ToolOutput> search(ToolArgs args, ToolContext context);
// get_capture: file facts, summary, media facts, text, annotations and a
// preview of one capture (or any image, movie, PDF or document by path).
QCoro::Task<ToolOutput> get(ToolArgs args, ToolContext context);
// manage_capture: keep, unkeep, rename or delete a capture of the history.
QCoro::Task<ToolOutput> manage(ToolArgs args, ToolContext context);

// get_capture's text is cut to this many characters (with a note giving
// the full length): clients drop results much past 25,000 tokens.
inline constexpr qsizetype maxTextLength = 60000;

// A new_name as a file name stem: the characters that cannot stand in a
// file name (slashes, colons, ..., line feeds, tabs) become "-", other
// control characters and line separators are dropped, and spaces and tabs
// are trimmed.
QString cleanName(const QString& given);

// The facts every library tool reports about one capture file: id, path,
// kind, editable project, and what the index knows (date, app, window,
// size, duration, keep).
Json summary(const QString& path);

} // namespace LibraryActions
