#pragma once
// What each page of the main window shows. A page's code registers a
// factory for its section; the window calls it each time the page is shown,
// so a page's own state starts afresh every visit. A section without a
// factory shows its name.

#include "Main/MainNavigation.h"

#include <QString>
#include <functional>

class QWidget;

namespace MainPages {

using Factory = std::function<QWidget*(QWidget* parent)>;

// Replaces the section's factory; an empty one brings back the default.
void setFactory(MainSection section, Factory factory);
// A new page for the section, a child of parent.
QWidget* create(MainSection section, QWidget* parent);
// The page's name in the sidebar ("AI Agents" for agents).
QString title(MainSection section);

} // namespace MainPages
