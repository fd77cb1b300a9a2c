#include "History/QuickAccess.h"

namespace QuickAccess {
void restoreLastClosed() {}
int recentlyClosedCount() { return 0; }
} // namespace QuickAccess
