#pragma once
// The status tools agents call first: get_status (what Framelux can do now
// and what this agent may see), list_windows and list_styles. They only
// read live state.

#include "Agent/AgentTools.h"

#include <vector>

namespace StatusActions {

// get_status, list_windows, list_styles, in that order.
const std::vector<AgentTool>& tools();

ToolOutput status(const ToolContext& context);
ToolOutput windows(const ToolArgs& args);
ToolOutput styles();

// {"state"} and, while recording or paused, "elapsed_seconds" and "size".
Json recording();
// Seconds to one decimal, halves away from zero.
double tenths(double seconds);

} // namespace StatusActions
