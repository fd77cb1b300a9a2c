// annotate_image: finding an operation's target_text in the base image, and
// where marks and labels go beside what was found.
#include "Agent/Tools/AnnotateCall.h"
#include "Editor/EditorModel.h"

#include <algorithm>
#include <cmath>

namespace AnnotateActions {

namespace {

// The recognised lines of the model's base image, recognised once per image.
QCoro::Task<std::shared_ptr<const std::vector<RecognizedTextLine>>> recognised(Call& call) {
    const QImage image = call.model->baseImage();
    if (call.cache.imageKey != image.cacheKey() || !call.cache.lines) {
        call.cache = TextCache{};
        call.cache.imageKey = image.cacheKey();
        auto reading = runBlocking([image] {
            return std::pair{TextLocator::recognizeLines(image, readText), image.convertToFormat(QImage::Format_Grayscale8)};
        });
        std::pair<std::vector<RecognizedTextLine>, QImage> read = co_await std::move(reading);
        call.cache.lines = std::make_shared<const std::vector<RecognizedTextLine>>(std::move(read.first));
        call.cache.grey = read.second;
    }
    // A copy: co_return may move from what it is given.
    std::shared_ptr<const std::vector<RecognizedTextLine>> lines = call.cache.lines;
    co_return lines;
}

// The boxes of the query in the base image, kept per query.
QCoro::Task<std::vector<TextBox>> boxesOf(Call& call, QString query) {
    auto recognising = recognised(call);
    const std::shared_ptr<const std::vector<RecognizedTextLine>> lines = co_await std::move(recognising);
    if (const auto known = call.cache.boxesByQuery.constFind(query); known != call.cache.boxesByQuery.constEnd()) {
        std::vector<TextBox> boxes = *known;
        co_return boxes;
    }
    const QImage image = call.cache.grey;
    auto finding = runBlocking([lines, query, image] {
        std::vector<TextBox> boxes = TextLocator::find(query, *lines, QSizeF(image.width(), image.height()));
        if (!boxes.empty()) TextLocator::fitToInk(boxes, image);
        return boxes;
    });
    std::vector<TextBox> boxes = co_await std::move(finding);
    call.cache.boxesByQuery.insert(query, boxes);
    co_return boxes;
}

// The rectangles of every recognised line of the base image.
QCoro::Task<std::vector<QRectF>> lineRects(Call& call) {
    auto recognising = recognised(call);
    const std::shared_ptr<const std::vector<RecognizedTextLine>> lines = co_await std::move(recognising);
    if (call.cache.lineRects) {
        std::vector<QRectF> known = *call.cache.lineRects;
        co_return known;
    }
    const QImage image = call.cache.grey;
    auto reading = runBlocking([lines, image] {
        TextLocator::Reading reading = TextLocator::read(*lines, QSizeF(image.width(), image.height()));
        TextLocator::fitToInk(reading, image);
        std::vector<QRectF> rects;
        for (const TextBox& line : reading.lines) rects.push_back(line.rect);
        return rects;
    });
    std::vector<QRectF> rects = co_await std::move(reading);
    call.cache.lineRects = rects;
    co_return rects;
}

// Which match `occurrence` picks, 1 for the first; 0 for "all".
qint64 occurrence(const ToolArgs& op) {
    if (op.string(QStringLiteral("occurrence")) == u"all") return 0;
    const std::optional<double> n = op.real(QStringLiteral("occurrence"));
    if (!n) return 1;
    const double r = std::round(*n);
    // Past any list's length: the first match, as for a number too large.
    if (r < 1 || r > 1e9) return 1;
    return qint64(r);
}

} // namespace

QCoro::Task<std::optional<std::vector<TextTarget>>> hits(Call& call) {
    const std::optional<QString> query = call.op.string(QStringLiteral("target_text"));
    if (!query) co_return std::nullopt;
    auto finding = boxesOf(call, *query);
    const std::vector<TextBox> boxes = co_await std::move(finding);
    if (boxes.empty()) {
        call.note(QStringLiteral(": couldn't find \u201C") + *query + QStringLiteral("\u201D in the image."));
        co_return std::vector<TextTarget>{};
    }
    double pad = call.op.real(QStringLiteral("padding")).value_or(4);
    pad = std::clamp(pad, -maxPoint, maxPoint);
    std::vector<TextTarget> all;
    for (const TextBox& b : boxes) {
        QRectF box = b.rect.adjusted(-pad, -pad, pad, pad);
        if (box.width() < 0 || box.height() < 0) box = QRectF();
        all.push_back({box, b.line == QRectF() ? b.rect : b.line});
    }
    const qint64 n = occurrence(call.op);
    if (n == 0) co_return all;
    co_return std::vector<TextTarget>{size_t(n) <= all.size() ? all[size_t(n) - 1] : all.front()};
}

QCoro::Task<std::optional<std::vector<QRectF>>> targets(Call& call) {
    auto finding = hits(call);
    const std::optional<std::vector<TextTarget>> found = co_await std::move(finding);
    if (!found) co_return std::nullopt;
    std::vector<QRectF> boxes;
    for (const TextTarget& t : *found) boxes.push_back(t.box);
    co_return boxes;
}

QCoro::Task<QPointF> beside(Call& call, TextTarget target, QSizeF size, double gap, QStringList order) {
    auto reading = lineRects(call);
    const std::vector<QRectF> lines = co_await std::move(reading);
    const QSizeF image = call.model->imageSize();
    const QRectF safe = QRectF(QPointF(0, 0), image).adjusted(4, 4, -4, -4);
    const QRectF& b = target.box;
    const QRectF& l = target.line;
    std::vector<QPointF> candidates;
    for (const QString& side : order) {
        if (side == u"left") candidates.emplace_back(b.left() - gap - size.width(), b.center().y() - size.height() / 2);
        else if (side == u"right")
            candidates.emplace_back(std::max(l.right(), b.right()) + gap, b.center().y() - size.height() / 2);
        else if (side == u"above") candidates.emplace_back(b.left(), b.top() - gap - size.height());
        else candidates.emplace_back(b.left(), b.bottom() + gap);
    }
    std::optional<QPointF> firstFitting;
    for (const QPointF& c : candidates) {
        const QRectF label(c, size);
        if (!safe.contains(label)) continue;
        if (!firstFitting) firstFitting = c;
        const QRectF grown = label.adjusted(-3, -3, 3, 3);
        if (std::none_of(lines.begin(), lines.end(), [&](const QRectF& r) { return grown.intersects(r); })) co_return c;
    }
    if (firstFitting) co_return *firstFitting;
    const QPointF c = candidates.front();
    co_return QPointF(std::min(std::max(c.x(), 4.0), std::max(image.width() - size.width() - 4, 4.0)),
                      std::min(std::max(c.y(), 4.0), std::max(image.height() - size.height() - 4, 4.0)));
}

QPointF place(QSizeF size, const TextTarget& t, const QString& position, double gap, QSizeF canvas) {
    const QRectF& b = t.box;
    const QRectF& l = t.line;
    if (position == u"above") return {b.left(), b.top() - size.height() - gap};
    if (position == u"right") return {std::max(b.right(), l.right()) + gap, b.center().y() - size.height() / 2};
    if (position == u"left")
        return {std::min(b.left(), l.left()) - size.width() - gap, b.center().y() - size.height() / 2};
    if (b.bottom() + gap + size.height() > canvas.height() - 4) return {b.left(), b.top() - size.height() - gap};
    return {b.left(), b.bottom() + gap};
}

QPointF arrowStart(const QRectF& b, QSizeF image, double length) {
    const double w = image.width(), h = image.height(), L = length;
    const QRectF safe = QRectF(0, 0, w, h).adjusted(12, 12, -12, -12);
    for (const QPointF c : {QPointF(b.left() - L, b.bottom() + 0.8 * L), QPointF(b.right() + L, b.bottom() + 0.8 * L),
                            QPointF(b.right() + L, b.top() - 0.8 * L), QPointF(b.left() - L, b.top() - 0.8 * L)})
        if (c.x() >= safe.left() && c.x() <= safe.right() && c.y() >= safe.top() && c.y() <= safe.bottom()) return c;
    return {std::min(std::max(b.center().x() + 0.5 * L, 4.0), std::max(w - 4, 4.0)),
            std::min(std::max(b.bottom() + 0.6 * L, 4.0), std::max(h - 4, 4.0))};
}

QPointF edgePoint(const QRectF& b, QPointF p) {
    const QPointF c = b.center();
    const QPointF d = p - c;
    if (std::abs(d.x()) <= 0.01 && std::abs(d.y()) <= 0.01) return c;
    double t = d.x() != 0 ? (b.width() / 2) / std::abs(d.x()) : INFINITY;
    if (d.y() != 0) t = std::min(t, (b.height() / 2) / std::abs(d.y()));
    return c + d * (1.08 * t);
}

} // namespace AnnotateActions
