#include "WebService/UpdateChecker.h"
#include "Shell/Toast.h"

namespace UpdateChecker {

void checkInBackgroundIfDue() {
    qInfo("Framelux updates unavailable: this system updates Framelux through its package manager");
}

void checkNow() { Toast::show(QStringLiteral("Framelux updates come from your package manager"), 3.0); }

} // namespace UpdateChecker
