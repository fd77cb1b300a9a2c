#include "Desktop/DesktopIcons.h"

namespace DesktopIcons {
void toggle() {}
bool active() { return false; }
} // namespace DesktopIcons
