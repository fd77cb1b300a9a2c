#include "Support/Usage.h"

namespace Usage {
void count(const QString&) {}
void sendIfDue() {}
void askOnce() {}
} // namespace Usage
