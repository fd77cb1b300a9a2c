#include "Pin/PinController.h"
#include "Support/Toast.h"

namespace PinController {
// No pins can be opened yet, so there is never one to hide or close.
void hideAll() { Toast::show(QStringLiteral("No pinned screenshots"), 2.2); }
void closeAll() {}
bool pinsHidden() { return false; }
int pinCount() { return 0; }
} // namespace PinController
