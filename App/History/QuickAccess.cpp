#include "History/QuickAccess.h"

#include "History/QuickAccessManager.h"

namespace QuickAccess {
void restoreLastClosed() { QuickAccessManager::shared().restoreLastClosed(); }
int recentlyClosedCount() { return int(QuickAccessManager::shared().recentlyClosed().size()); }
} // namespace QuickAccess
