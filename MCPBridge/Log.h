#pragma once
// Diagnostics go to standard error, one line each, so they never mix with
// the protocol on standard output.

#include <string_view>

namespace Log {

// Writes "framelux-mcp: " + text + "\n" to standard error.
void line(std::string_view text);

} // namespace Log
