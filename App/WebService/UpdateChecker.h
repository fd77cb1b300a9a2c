#pragma once
// Software updates. On Linux Framelux is updated by the package manager, so
// there is no updater to start, no feed to read and no automatic switches to
// keep: the launch step only notes that, and "Check for Updates…" says where
// updates come from. Nothing is ever downloaded or run.

namespace UpdateChecker {

// Launch step: starts the updater if this system has one.
void checkInBackgroundIfDue();
// The status menu's and settings page's user-initiated check.
void checkNow();

} // namespace UpdateChecker
