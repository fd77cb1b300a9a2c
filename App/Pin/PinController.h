#pragma once
// Pinned screenshots: floating panels that stay above other windows.

namespace PinController {
// Hides every pin, or shows them again, with a toast saying which.
void hideAll();
// Closes every pin.
void closeAll();
// Whether the pins are hidden right now.
bool pinsHidden();
int pinCount();
} // namespace PinController
