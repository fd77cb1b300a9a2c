// annotate_image: the driver. Loads the input, checks the operation list,
// runs each operation on the call's model with the shared coordinate space
// and common style, and saves the result.
#include "Agent/AgentColors.h"
#include "Agent/StyleVocabulary.h"
#include "Agent/Tools/AnnotateCall.h"
#include "Editor/EditorModel.h"
#include "Platform/SystemColors.h"

#include <algorithm>
#include <cmath>

namespace AnnotateActions {

namespace {

using Step = QCoro::Task<> (*)(Call&);

// The operation of each type, aliases included.
const QHash<QString, Step>& steps() {
    static const QHash<QString, Step> table{
        {QStringLiteral("arrow"), drawLine},
        {QStringLiteral("line"), drawLine},
        {QStringLiteral("rectangle"), drawBoxes},
        {QStringLiteral("rect"), drawBoxes},
        {QStringLiteral("ellipse"), drawBoxes},
        {QStringLiteral("circle"), drawBoxes},
        {QStringLiteral("highlight"), drawBoxes},
        {QStringLiteral("blur"), drawBoxes},
        {QStringLiteral("pixelate"), drawBoxes},
        {QStringLiteral("spotlight"), drawBoxes},
        {QStringLiteral("freehand"), drawFreehand},
        {QStringLiteral("draw"), drawFreehand},
        {QStringLiteral("text"), drawText},
        {QStringLiteral("step"), drawBadge},
        {QStringLiteral("badge"), drawBadge},
        {QStringLiteral("counter"), drawBadge},
        {QStringLiteral("emoji"), drawEmoji},
        {QStringLiteral("crop"), crop},
        {QStringLiteral("rotate"), rotate},
        {QStringLiteral("flip"), flip},
        {QStringLiteral("resize"), resize},
        {QStringLiteral("expand_canvas"), expandCanvas},
        {QStringLiteral("background"), restyle},
        {QStringLiteral("beautify"), restyle},
        {QStringLiteral("remove_background"), cutOut},
        {QStringLiteral("clear_annotations"), clearAnnotations},
    };
    return table;
}

const QString passOperations =
    QStringLiteral("Pass `operations`, e.g. [{\"type\": \"arrow\", \"target_text\": \"Sign in\"}].");

// The operation objects; throws unless a non-empty array of objects.
std::vector<ToolArgs> operations(const ToolArgs& args) {
    const std::optional<Json> list = args.array(QStringLiteral("operations"));
    if (!list || list->empty()) throw ToolError(passOperations);
    if (list->size() > size_t(maxOperations))
        throw ToolError(QStringLiteral("Pass at most %1 `operations`.").arg(maxOperations));
    std::vector<ToolArgs> out;
    for (const Json& item : *list) {
        if (!item.is_object()) throw ToolError(passOperations);
        out.emplace_back(item);
    }
    return out;
}

QString number(double v) { return QString::number(v, 'g', 12); }

// The size under key within lo...hi; a note when it was outside.
std::optional<double> clampedSize(Call& call, const QString& key, double lo, double hi) {
    const std::optional<double> v = call.op.real(key);
    if (!v) return std::nullopt;
    if (*v >= lo && *v <= hi) return v;
    const double used = std::clamp(*v, lo, hi);
    call.note(QStringLiteral(": `") + key + QStringLiteral("` ") + number(*v) + QStringLiteral(" is outside ") +
              number(lo) + QStringLiteral("\u2013") + number(hi) + QStringLiteral("; ") + number(used) +
              QStringLiteral(" is used."));
    return used;
}

// The scale of the preview the agent was shown of this image.
QCoro::Task<double> previewScaleOf(QImage image) {
    auto scaling = runBlocking([image] {
        const auto [working, scale] = AgentFiles::reduced(image);
        const std::optional<AgentFiles::EncodedPreview> preview = AgentFiles::encodePreview(working, scale);
        return preview ? preview->scale : scale;
    });
    const double k = co_await std::move(scaling);
    co_return k > 0 && std::isfinite(k) ? k : 1.0;
}

} // namespace

QPointF Call::point(QPointF p) const {
    const double w = referenceSize.width(), h = referenceSize.height();
    if (mode == u"normalized") p = QPointF(p.x() * w, p.y() * h);
    else if (mode == u"preview") p /= previewScale;
    return p - referenceOffset;
}

QRectF Call::rect(const QRectF& r) const {
    const QPointF a = point(r.topLeft()), b = point(QPointF(r.x() + r.width(), r.y() + r.height()));
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

std::optional<QPointF> Call::pointArgument(const QString& key) {
    if (!op.has(key)) return std::nullopt;
    const std::optional<QPointF> given = ToolArgs::point(op.raw().at(key.toStdString()));
    if (!given) return std::nullopt;
    const QPointF p = point(*given);
    if (std::abs(p.x()) > maxPoint || std::abs(p.y()) > maxPoint) {
        note(QStringLiteral(": `") + key + QStringLiteral("` lies past \u00B11000000 pixels and was left out."));
        return std::nullopt;
    }
    return p;
}

Annotation Call::styled(EditorTool tool, QPointF p1, QPointF p2) {
    std::optional<QColor> colour = AgentColors::parse(colourText);
    if (!colour) colour = type == u"highlight" ? SystemColors::yellow() : SystemColors::red();
    Annotation a(tool, p1, p2, *colour);
    a.brandGradient = brand;
    a.blurStyle = BlurStyle::pixelate;
    a.lineWidth = clampedSize(*this, QStringLiteral("stroke_width"), 0.5, 500)
                      .value_or(std::max(std::round(shortSide / 170), 3.0));
    a.fontSize =
        clampedSize(*this, QStringLiteral("font_size"), 4, 1000).value_or(std::max(std::round(shortSide / 26), 16.0));
    a.opacity = std::clamp(op.real(QStringLiteral("opacity")).value_or(1.0), 0.05, 1.0);
    a.shadow = op.boolean(QStringLiteral("shadow")).value_or(true);
    return a;
}

void Call::geometryChanged() {
    referenceSize = model->contentSize();
    referenceOffset = QPointF(model->padding(), model->padding());
}

void Call::add(const Annotation& annotation) {
    QList<Annotation> list = model->annotations();
    list.append(annotation);
    model->setAnnotations(list);
    ++added;
}

QCoro::Task<ToolOutput> annotate(ToolArgs args, ToolContext context) {
    auto loading = AgentFiles::image(args, context);
    AgentFiles::LoadedImage input = co_await std::move(loading);
    const std::vector<ToolArgs> list = operations(args);

    auto making = model(input, args.boolean(QStringLiteral("keep_existing")).value_or(true));
    Call call;
    call.model = co_await std::move(making);
    call.model->keepsUndo = false;
    call.mode = args.string(QStringLiteral("coordinates")).value_or(QStringLiteral("pixels"));
    const QSizeF inputSize(input.image.width(), input.image.height());
    const QSizeF imageSize = call.model->imageSize();
    call.referenceSize = inputSize;
    call.referenceOffset = QPointF(std::max(0.0, (inputSize.width() - imageSize.width()) / 2),
                                   std::max(0.0, (inputSize.height() - imageSize.height()) / 2));
    if (call.mode == u"preview") {
        auto scaling = previewScaleOf(input.image);
        call.previewScale = co_await std::move(scaling);
    }

    for (size_t i = 0; i < list.size(); ++i) {
        context.checkCancelled();
        call.op = list[i];
        call.prefix = QStringLiteral("Operation ") + QString::number(i + 1);
        const std::optional<QString> type = call.op.string(QStringLiteral("type"));
        if (!type) {
            call.note(QStringLiteral(": missing `type`."));
            continue;
        }
        call.type = type->toLower();
        const QSizeF size = call.model->imageSize();
        call.shortSide = std::max(std::min(size.width(), size.height()), 200.0);
        const std::optional<QString> colour = call.op.string(QStringLiteral("color"));
        call.colourText = colour ? std::optional<QString>(colour->toLower()) : std::nullopt;
        call.brand = call.colourText == u"brand" || call.op.boolean(QStringLiteral("brand_gradient")).value_or(false);
        const auto step = steps().constFind(call.type);
        if (step == steps().constEnd()) {
            call.note(QStringLiteral(": unknown type \u201C") + call.type + QStringLiteral("\u201D. Types: ") +
                      StyleVocabulary::annotationTypes().join(QStringLiteral(", ")) + QStringLiteral("."));
            continue;
        }
        std::optional<ToolError> refused;
        try {
            auto running = (*step)(call);
            co_await std::move(running);
        } catch (const ToolError& e) {
            refused = e; // an argument no operation can use: the operation named
        }
        if (refused) throw ToolError(call.prefix + QStringLiteral(": ") + refused->message(), refused->denied());
    }

    call.model->setSelectedID(std::nullopt);
    const QString summary = QStringLiteral("Annotated (%1 objects)").arg(call.added);
    auto saving = save(call.model, std::move(input), std::move(args), std::move(context), summary);
    ToolOutput output = co_await std::move(saving);
    output.json["annotations_added"] = call.added;
    output.notes << call.notes;
    co_return output;
}

} // namespace AnnotateActions
