#include "Editor/EditorTool.h"

namespace EditorTools {
namespace {

struct ToolInfo {
    EditorTool tool;
    const char* label;
    const char* symbol;
    char key;
};

constexpr ToolInfo kToolInfos[] = {
    {EditorTool::select, "Select", "cursorarrow", 'V'},
    {EditorTool::arrow, "Arrow", "arrow.up.right", 'A'},
    {EditorTool::line, "Line", "line.diagonal", 'L'},
    {EditorTool::rect, "Rectangle", "rectangle", 'R'},
    {EditorTool::ellipse, "Ellipse", "circle", 'E'},
    {EditorTool::freehand, "Draw", "scribble", 'D'},
    {EditorTool::highlight, "Highlight: snaps to words", "highlighter", 'H'},
    {EditorTool::text, "Text", "textformat", 'T'},
    {EditorTool::emoji, "Emoji", "face.smiling", 'M'},
    {EditorTool::counter, "Counter", "1.circle", 'N'},
    {EditorTool::step, "Step badge", "list.number", 'S'},
    {EditorTool::blur, "Blur / Pixelate: hide sensitive parts", "circle.grid.3x3.fill", 'B'},
    {EditorTool::spotlight, "Spotlight", "sun.max", 'O'},
    {EditorTool::crop, "Crop", "crop", 'C'},
};

const ToolInfo& info(EditorTool tool) {
    for (const ToolInfo& i : kToolInfos)
        if (i.tool == tool) return i;
    return kToolInfos[0];
}

} // namespace

QString label(EditorTool tool) { return QString::fromUtf8(info(tool).label); }
QString symbol(EditorTool tool) { return QString::fromUtf8(info(tool).symbol); }
QString shortcutKey(EditorTool tool) { return QString(QLatin1Char(info(tool).key)); }

} // namespace EditorTools
