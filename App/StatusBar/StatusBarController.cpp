#include "StatusBar/StatusBarController.h"

namespace {
StatusBarController* g_current = nullptr;
}

StatusBarController::StatusBarController() { g_current = this; }

StatusBarController::~StatusBarController() {
    if (g_current == this) g_current = nullptr;
}

StatusBarController* StatusBarController::current() { return g_current; }
