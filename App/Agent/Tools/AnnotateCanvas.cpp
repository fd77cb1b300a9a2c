// annotate_image: the operations on the picture itself: crop, rotate, flip,
// resize, expand_canvas, background, remove_background, clear_annotations.
#include "Agent/AgentColors.h"
#include "Agent/Tools/AnnotateCall.h"
#include "Editor/BackgroundRemover.h"
#include "Editor/EditorModel.h"

#include <QRegularExpression>
#include <cmath>

namespace AnnotateActions {

namespace {

constexpr double maxSide = EditorModel::kMaxImageSide;

// Whether the image operation replaced the base image.
template <typename F> bool changes(Call& call, F&& operation) {
    const qint64 before = call.model->baseImage().cacheKey();
    operation();
    return call.model->baseImage().cacheKey() != before;
}

const QString notMade = QStringLiteral(": the new image could not be made; the picture is unchanged.");

} // namespace

std::optional<QRectF> centredCrop(QSizeF size, const QString& aspect) {
    static const QRegularExpression separators(QStringLiteral("[:/x]"));
    std::vector<double> numbers;
    for (const QString& piece : aspect.split(separators, Qt::SkipEmptyParts))
        if (const std::optional<double> n = ToolArgs::parseNumber(piece)) numbers.push_back(*n);
    if (numbers.size() != 2 || !(numbers[0] > 0) || !(numbers[1] > 0)) return std::nullopt;
    const double r = numbers[0] / numbers[1];
    const double w = size.width(), h = size.height();
    const QSizeF crop = h < w / r ? QSizeF(h * r, h) : QSizeF(w, w / r);
    return QRectF(QPointF((w - crop.width()) * 0.5, (h - crop.height()) * 0.5), crop);
}

QCoro::Task<> crop(Call& call) {
    std::optional<QRectF> area;
    if (const std::optional<QRectF> given = call.op.rect(QStringLiteral("rect"))) area = call.rect(*given);
    if (const std::optional<QString> aspect = call.op.string(QStringLiteral("aspect")))
        area = centredCrop(call.model->imageSize(), *aspect);
    auto finding = targets(call);
    const std::optional<std::vector<QRectF>> boxes = co_await std::move(finding);
    if (boxes && !boxes->empty()) area = boxes->front();
    if (!area) {
        call.note(QStringLiteral(": crop needs `rect`, `aspect` or `target_text`."));
        co_return;
    }
    const QRectF clipped = area->toAlignedRect().intersected(QRect(QPoint(0, 0), call.model->baseImage().size()));
    if (clipped.width() < 10 || clipped.height() < 10)
        call.note(QStringLiteral(": the crop is under 10 pixels inside the image; the picture is unchanged."));
    else if (!changes(call, [&] { call.model->applyCrop(*area); }) &&
             clipped.size() != call.model->imageSize())
        call.note(notMade);
    call.geometryChanged();
}

QCoro::Task<> rotate(Call& call) {
    const double degrees = call.op.real(QStringLiteral("degrees")).value_or(90);
    double r = std::trunc(std::fmod(degrees, 360.0));
    if (r < 0) r += 360;
    bool made = true;
    if (r == 90) made = changes(call, [&] { call.model->rotate(true); });
    else if (r == 180) made = changes(call, [&] { call.model->rotate(true); }) &&
                              changes(call, [&] { call.model->rotate(true); });
    else if (r == 270) made = changes(call, [&] { call.model->rotate(false); });
    else call.note(QStringLiteral(": rotate takes 90, -90 or 180 degrees."));
    if (!made) call.note(notMade);
    call.geometryChanged();
    co_return;
}

QCoro::Task<> flip(Call& call) {
    const bool vertical = call.op.string(QStringLiteral("direction")) == u"vertical";
    if (!changes(call, [&] { call.model->flip(!vertical); })) call.note(notMade);
    call.geometryChanged();
    co_return;
}

QCoro::Task<> resize(Call& call) {
    const double current = call.model->imageSize().width();
    std::optional<double> width = call.op.real(QStringLiteral("width"));
    if (!width) {
        if (const std::optional<double> scale = call.op.real(QStringLiteral("scale"))) width = current * *scale;
    }
    if (!width) {
        call.note(QStringLiteral(": resize needs `width` or `scale`."));
    } else {
        const double f = *width / current;
        const QSizeF size = call.model->imageSize() * f;
        if (!(f > 0.02 && f < 16) || std::round(size.width()) > maxSide || std::round(size.height()) > maxSide)
            call.note(QStringLiteral(": resize takes 0.02\u201316 times the size, up to 20000 pixels a side; the "
                                     "picture is unchanged."));
        else if (std::abs(f - 1) > 0.001 && !changes(call, [&] { call.model->resizeImage(*width); }))
            call.note(notMade);
    }
    call.geometryChanged();
    co_return;
}

QCoro::Task<> expandCanvas(Call& call) {
    const ToolArgs& op = call.op;
    const double all = op.real(QStringLiteral("all")).value_or(0);
    auto margin = [&](const char* side) {
        const double v = op.real(QString::fromLatin1(side)).value_or(all);
        return v > 0 ? std::round(v) : 0.0;
    };
    const double top = margin("top"), left = margin("left"), bottom = margin("bottom"), right = margin("right");
    std::optional<QColor> fill = QColor(Qt::white);
    if (const std::optional<QString> text = op.string(QStringLiteral("fill"))) {
        const QString lower = text->toLower();
        if (lower == u"transparent") fill.reset();
        else if (const std::optional<QColor> colour = AgentColors::parse(lower)) fill = colour;
    }
    if (top + left + bottom + right > 0) {
        const QSizeF size = call.model->imageSize();
        if (size.width() + left + right > maxSide || size.height() + top + bottom > maxSide)
            call.note(QStringLiteral(": the canvas would pass 20000 pixels a side; the picture is unchanged."));
        else if (!changes(call, [&] { call.model->expandCanvas(top, left, bottom, right, fill); }))
            call.note(notMade);
    }
    call.geometryChanged();
    co_return;
}

QCoro::Task<> restyle(Call& call) {
    applyBackground(call.op, *call.model);
    call.geometryChanged();
    co_return;
}

QCoro::Task<> cutOut(Call& call) {
    BackgroundRemover::CutOut cut;
    try {
        auto cutting = BackgroundRemover::cutOut(call.model->baseImage(), false);
        cut = co_await std::move(cutting);
    } catch (const AppError& e) {
        call.note(QStringLiteral(": ") + e.message());
        co_return;
    }
    call.model->applyCutOut(cut.image);
    // The cut-out may have raised the padding: later points follow it.
    call.geometryChanged();
}

QCoro::Task<> clearAnnotations(Call& call) {
    call.model->setAnnotations({});
    co_return;
}

} // namespace AnnotateActions
