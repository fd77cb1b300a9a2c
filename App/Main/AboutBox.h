#pragma once
// The About box: the application's name and version, one at a time.

class QWidget;

namespace AboutBox {
// Shows the box, or brings forward the one shown, and gives it the focus.
QWidget* show();
} // namespace AboutBox
