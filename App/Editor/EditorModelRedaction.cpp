// Redaction and smart highlight on the editing model: the patches that hide
// what blur annotations cover, baking them into the pixels, the
// sensitive-data scan and its redaction, and snapping highlighter strokes
// to recognised words.

#include "Editor/EditorModel.h"

#include "Editor/SensitiveScanner.h"
#include "OCR/TextRecognizer.h"
#include "Platform/SystemColors.h"
#include "Formats/ImageUtils.h"
#include "Shell/Toast.h"
#include "WebService/Usage.h"

#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {

// The region of the image filled with its mean colour, opaque: what stands
// for a redaction whose filter failed, so its pixels never show.
QImage meanPatch(const QImage& image, const QRect& r) {
    quint64 red = 0, green = 0, blue = 0, alpha = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = qUnpremultiply(row[x]);
            red += qRed(c), green += qGreen(c), blue += qBlue(c), alpha += qAlpha(c);
        }
    }
    const quint64 n = std::max<quint64>(1, quint64(r.width()) * quint64(r.height()));
    QImage out(r.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(alpha == 0 ? QColor(128, 128, 128) : QColor(int(red / n), int(green / n), int(blue / n)));
    return out;
}

QCoro::Task<> runScan(QPointer<EditorModel> model, QImage image) {
    const QList<SensitiveHit> hits = co_await SensitiveScanner::scan(image);
    if (!model) co_return;
    model->setScanningSensitive(false);
    // The hits point into the pixels that were scanned.
    if (model->baseImage().cacheKey() != image.cacheKey()) co_return;
    model->setSensitiveHits(hits);
    if (hits.isEmpty()) Toast::show(QStringLiteral("Nothing sensitive found"), 2.2);
}

QCoro::Task<> runWordRecognition(QPointer<EditorModel> model, QImage image, CancellationToken token) {
    const std::vector<QRectF> boxes = co_await TextRecognizer::wordBoxes(image);
    if (token.isCancelled() || !model) co_return;
    if (model->baseImage().cacheKey() != image.cacheKey()) co_return;
    model->setWordBoxes(QList<QRectF>(boxes.begin(), boxes.end()));
    model->setWordBoxTask(std::nullopt);
}

} // namespace

void EditorModel::setBlurStyle(BlurStyle style) {
    setBlurStyleSetting(style);
    for (const Annotation& a : m_annotations) {
        if (!m_selectedID || a.id != *m_selectedID) continue;
        if (a.tool != EditorTool::blur || a.blurStyle == style) return;
        pushUndo();
        Annotation restyled = a;
        restyled.blurStyle = style;
        m_blurCache.remove(a.id);
        replaceAnnotation(restyled);
        return;
    }
}

QRectF EditorModel::redactionRect(const Annotation& a) const {
    const QRectF r = QRectF(a.p1, a.p2).normalized();
    if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width()) || !std::isfinite(r.height()))
        return {};
    const QRectF clipped = r.intersected(QRectF(QPointF(0, 0), imageSize()));
    if (clipped.isEmpty()) return {};
    return QRectF(QPointF(std::floor(clipped.left()), std::floor(clipped.top())),
                  QPointF(std::ceil(clipped.right()), std::ceil(clipped.bottom())));
}

// By width alone, tall text (40 px and more) stayed readable through a
// wide, short redaction: half its height per block, a third per radius.
double EditorModel::pixelateBlock(QSizeF size) { return std::max({size.width() / 28.0, 8.0, size.height() / 2.0}); }
double EditorModel::blurRadius(QSizeF size) {
    return std::max(std::clamp(size.width() / 20.0, 8.0, 40.0), size.height() / 3.0);
}

std::optional<QImage> EditorModel::blurPatch(const Annotation& a) const {
    const QRectF r = redactionRect(a);
    if (r.width() < 2 || r.height() < 2) return std::nullopt;
    const auto cached = m_blurCache.constFind(a.id);
    if (cached != m_blurCache.cend() && cached->rect == r && cached->style == a.blurStyle) return cached->image;

    const QRect pixels = r.toAlignedRect();
    const QImage crop = m_baseImage.copy(pixels);
    std::optional<QImage> patch;
    if (!crop.isNull())
        patch = a.blurStyle == BlurStyle::pixelate ? ImageUtils::pixelate(crop, pixelateBlock(r.size()))
                                                   : ImageUtils::gaussianBlur(crop, blurRadius(r.size()));
    if (!patch || patch->isNull() || patch->size() != pixels.size()) patch = meanPatch(m_baseImage, pixels);
    m_blurCache.insert(a.id, BlurPatch{r, *patch, a.blurStyle});
    return patch;
}

EditorModel::Flattened EditorModel::flattenedRedactions() const {
    Flattened out;
    bool anyBlur = false;
    for (const Annotation& a : m_annotations) {
        if (a.tool == EditorTool::blur) anyBlur = true;
        else out.annotations.append(a);
    }
    if (!anyBlur) return {};
    QImage baked = m_baseImage.copy();
    if (baked.isNull()) {
        out.status = Flattened::Status::failed;
        out.annotations.clear();
        return out;
    }
    QPainter p(&baked);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const Annotation& a : m_annotations) {
        if (a.tool != EditorTool::blur) continue;
        if (const auto patch = blurPatch(a)) p.drawImage(redactionRect(a), *patch);
    }
    p.end();
    out.status = Flattened::Status::baked;
    out.image = baked;
    return out;
}

void EditorModel::scanForSensitive() {
    if (m_scanningSensitive) return;
    setScanningSensitive(true);
    setSensitiveScanned(true);
    detach(runScan(QPointer<EditorModel>(this), m_baseImage));
}

void EditorModel::redactDetected() {
    Usage::count(QStringLiteral("editor.redact"));
    if (m_sensitiveHits.isEmpty()) return;
    pushUndo();
    QList<Annotation> list = m_annotations;
    for (const SensitiveHit& hit : m_sensitiveHits) {
        Annotation a(EditorTool::blur, hit.rect.topLeft(), hit.rect.bottomRight(), SystemColors::red());
        a.blurStyle = m_blurStyle;
        list.append(a);
    }
    const qsizetype n = m_sensitiveHits.size();
    setAnnotations(list);
    setSensitiveHits({});
    setSelectedID(std::nullopt);
    Toast::show(n == 1 ? QStringLiteral("Redacted 1 item") : QStringLiteral("Redacted %1 items").arg(n), 2.2);
}

QRectF EditorModel::snappedHighlightRect(const QRectF& rect) const {
    if (!m_smartHighlight || m_wordBoxes.isEmpty()) return rect;
    QRectF probe = rect.normalized();
    if (probe.width() < 5 && probe.height() < 5) probe.adjust(-8, -8, 8, 8);
    // Closed rectangles: a flat stroke along a line of text still touches it.
    auto touches = [&probe](const QRectF& b) {
        return b.left() <= probe.right() && probe.left() <= b.right() && b.top() <= probe.bottom() &&
               probe.top() <= b.bottom();
    };
    std::optional<QRectF> hit;
    for (const QRectF& box : m_wordBoxes)
        if (touches(box)) hit = hit ? hit->united(box) : box;
    if (!hit) return rect;
    const double h = hit->height();
    return hit->adjusted(-0.08 * h, -0.16 * h, 0.08 * h, 0.16 * h).intersected(QRectF(QPointF(0, 0), imageSize()));
}

void EditorModel::recognizeWordBoxes(EditorModel& model) {
    CancellationToken token;
    model.setWordBoxTask(token);
    detach(runWordRecognition(QPointer<EditorModel>(&model), model.baseImage(), token));
}
