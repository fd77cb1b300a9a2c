#pragma once
// The library tools: what agents may find in the user's captures. Handlers
// keep no state; they read the History folder and its index afresh.

#include "Agent/AgentTools.h"

#include <vector>

namespace LibraryActions {

// search_history.
const std::vector<AgentTool>& tools();

QCoro::Task<ToolOutput> search(ToolArgs args, ToolContext context);

// The facts every library tool reports about one capture file: id, path,
// kind, editable project, and what the index knows (date, app, window,
// size, duration, keep).
Json summary(const QString& path);

} // namespace LibraryActions
