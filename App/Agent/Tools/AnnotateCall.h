#pragma once
// The state of one annotate_image call, owned by its coroutine, and the
// steps that share it: the text search, the marks, the labels and the
// canvas operations. Everything here runs on the GUI thread.

#include "Agent/Tools/AnnotateActions.h"
#include "Editor/Annotation.h"
#include "OCR/TextLocator.h"

#include <QHash>

namespace AnnotateActions {

// The recognised text of one base image, told by QImage::cacheKey (the
// image object, never its content): recognised once, then every query and
// the line rectangles come from those lines.
struct TextCache {
    qint64 imageKey = 0;
    std::shared_ptr<const std::vector<RecognizedTextLine>> lines; // none until recognised
    // The image in grey, which found boxes are fitted to: made once, since
    // converting a 4K picture for every query took most of a long call.
    QImage grey;
    QHash<QString, std::vector<TextBox>> boxesByQuery;
    std::optional<std::vector<QRectF>> lineRects;
};

// Points and sizes past these are refused: a project holding them would not
// open again.
inline constexpr double maxPoint = 1e6;
inline constexpr double maxBadgePoint = 1e9;

class Call {
public:
    std::shared_ptr<EditorModel> model;
    QString mode;               // "pixels", "normalized" or "preview", exactly
    QSizeF referenceSize;       // the image the agent's coordinates refer to
    QPointF referenceOffset;    // where the base image starts in it
    double previewScale = 1;    // preview pixels per input pixel
    QStringList notes;
    int added = 0;
    TextCache cache;

    // The operation being run.
    ToolArgs op;
    QString prefix;             // "Operation <n>"
    QString type;               // trimmed and lower-cased
    double shortSide = 200;
    std::optional<QString> colourText;
    bool brand = false;

    // An agent's point or rectangle in pixels of the base image.
    QPointF point(QPointF p) const;
    QRectF rect(const QRectF& r) const;
    // The point under key, converted; none when absent or not a point, and
    // with a note when it lies past maxPoint.
    std::optional<QPointF> pointArgument(const QString& key);
    // A new annotation with the operation's common style.
    Annotation styled(EditorTool tool, QPointF p1, QPointF p2);
    // The reference follows the canvas: contentSize, offset by the padding.
    void geometryChanged();
    void note(const QString& text) { notes << prefix + text; }
    // Appended on top, with no undo step or selection.
    void add(const Annotation& annotation);
};

// The targets of the operation's target_text: none without one, empty when
// not found (noted), else one or every ("all") target.
QCoro::Task<std::optional<std::vector<TextTarget>>> hits(Call& call);
// hits() reduced to the boxes.
QCoro::Task<std::optional<std::vector<QRectF>>> targets(Call& call);
// The top-left corner for a label of size beside the target: the first side
// of order that fits 4 px inside the image and touches no recognised line.
QCoro::Task<QPointF> beside(Call& call, TextTarget target, QSizeF size, double gap, QStringList order);

// The operations. Each adds notes rather than failing; only a background
// throws.
QCoro::Task<> drawLine(Call& call);  // arrow, line
QCoro::Task<> drawBoxes(Call& call); // rectangle, ellipse, highlight, blur, pixelate, spotlight
QCoro::Task<> drawFreehand(Call& call);
QCoro::Task<> drawText(Call& call);
QCoro::Task<> drawBadge(Call& call); // step, badge, counter
QCoro::Task<> drawEmoji(Call& call);
QCoro::Task<> crop(Call& call);
QCoro::Task<> rotate(Call& call);
QCoro::Task<> flip(Call& call);
QCoro::Task<> resize(Call& call);
QCoro::Task<> expandCanvas(Call& call);
QCoro::Task<> restyle(Call& call); // background, beautify
QCoro::Task<> cutOut(Call& call);
QCoro::Task<> clearAnnotations(Call& call);

} // namespace AnnotateActions
