#pragma once
// The widgets' palette follows the appearance. Without a desktop theme the
// toolkit's palette is always light, so in the dark appearance plain
// controls (pop-up menus, fields, segmented controls) would stand out as
// light islands on the dark materials. While the appearance is dark and the
// application palette is light, a dark palette in the brand's colours is
// installed; once the appearance is light again, the palette from before
// comes back. A desktop theme whose palette already matches is left alone.

#include <QPalette>

namespace ThemePalette {

// Starts following the appearance (once; later calls do nothing).
void follow();
// Stops following it and puts back the palette from before, if it was
// replaced (tests).
void stopFollowing();

// The dark palette installed while the appearance is dark.
QPalette dark();

} // namespace ThemePalette
