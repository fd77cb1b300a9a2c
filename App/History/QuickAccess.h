#pragma once
// The Quick Access thumbnail stack as the tray menu reaches it.

namespace QuickAccess {
// Brings back the thumbnail closed last.
void restoreLastClosed();
// How many closed thumbnails can be brought back.
int recentlyClosedCount();
} // namespace QuickAccess
