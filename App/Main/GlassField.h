#pragma once
// The glass look of a text field, shared by the settings pages, the support
// panes and the caption editor: no frame of its own, 12-point monospaced or
// 13-point type, 10 × 7 points of inner margin, on the foreground colour at
// 6% in a rectangle with 9-point continuous corners and a 10% hairline.
// The colours follow the light or dark appearance.

#include <QFont>

class QLineEdit;
class QPlainTextEdit;

namespace GlassField {
void apply(QLineEdit* field, bool monospaced);
void apply(QPlainTextEdit* field, bool monospaced);
QFont font(bool monospaced);
} // namespace GlassField
