#pragma once
// Pinned screenshots: floating panels that stay above other windows.

namespace PinController {
// Hides every pin, or shows them again, with a toast saying which.
void hideAll();
} // namespace PinController
