#pragma once
// Software update checks.
namespace UpdateChecker {
void checkInBackgroundIfDue();
} // namespace UpdateChecker
