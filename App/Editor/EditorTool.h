#pragma once
// The small vocabularies of an annotation: the editor's tools (also the kind
// of each annotation), the redaction looks and the text looks. Each is
// stored as its raw string (toRaw/fromRaw of Base/RawEnum.h; exact case).

#include "Base/RawEnum.h"

#include <QString>

// In toolbar order.
enum class EditorTool {
    select, arrow, line, rect, ellipse, freehand, highlight, text, emoji, counter, step, blur, spotlight, crop
};
FL_RAW_ENUM(EditorTool,
            {EditorTool::select, "select"}, {EditorTool::arrow, "arrow"}, {EditorTool::line, "line"},
            {EditorTool::rect, "rect"}, {EditorTool::ellipse, "ellipse"}, {EditorTool::freehand, "freehand"},
            {EditorTool::highlight, "highlight"}, {EditorTool::text, "text"}, {EditorTool::emoji, "emoji"},
            {EditorTool::counter, "counter"}, {EditorTool::step, "step"}, {EditorTool::blur, "blur"},
            {EditorTool::spotlight, "spotlight"}, {EditorTool::crop, "crop"})

enum class BlurStyle { pixelate, gaussian };
FL_RAW_ENUM(BlurStyle, {BlurStyle::pixelate, "pixelate"}, {BlurStyle::gaussian, "gaussian"})

enum class TextStyle { plain, filled, outlined };
FL_RAW_ENUM(TextStyle, {TextStyle::plain, "plain"}, {TextStyle::filled, "filled"}, {TextStyle::outlined, "outlined"})

namespace EditorTools {

// The tooltip of the tool's toolbar button.
QString label(EditorTool tool);
// The symbol name of its toolbar icon (the toolbar maps it to an icon).
QString symbol(EditorTool tool);
// The upper-case letter that selects the tool on the canvas.
QString shortcutKey(EditorTool tool);

} // namespace EditorTools
