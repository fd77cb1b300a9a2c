#include "Main/OnboardingWindow.h"

#include <QDebug>

namespace OnboardingWindowController {
void show() { qInfo("Framelux: welcome tour requested"); }
} // namespace OnboardingWindowController
