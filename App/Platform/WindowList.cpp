#include "Platform/WindowList.h"

namespace {
WindowList* g_override = nullptr;
}

WindowList& WindowList::current() { return g_override ? *g_override : systemWindowList(); }
void WindowList::setCurrent(WindowList* list) { g_override = list; }
