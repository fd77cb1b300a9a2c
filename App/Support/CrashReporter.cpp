#include "Support/CrashReporter.h"

namespace CrashReporter {
void install() {}
void reportIfNeeded() {}
} // namespace CrashReporter
