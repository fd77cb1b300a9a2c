#include "Platform/WindowList.h"

namespace {
WindowList* g_windowListOverride = nullptr;
}

WindowList& WindowList::current() { return g_windowListOverride ? *g_windowListOverride : systemWindowList(); }
void WindowList::setCurrent(WindowList* list) { g_windowListOverride = list; }
