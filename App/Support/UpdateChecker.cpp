#include "Support/UpdateChecker.h"

namespace UpdateChecker {
void checkInBackgroundIfDue() {}
} // namespace UpdateChecker
