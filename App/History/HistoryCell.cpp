#include "History/HistoryCell.h"

#include "Editor/EditorModel.h"
#include "Editor/EditorWindowController.h"
#include "Editor/ProjectStore.h"
#include "Main/Brand.h"
#include "Main/ThemePaint.h"
#include "Platform/PlatformWords.h"
#include "Platform/Presenters.h"
#include "Platform/SystemSymbols.h"
#include "Platform/Task.h"
#include "Recording/VideoEditorWindow.h"
#include "Settings/Prefs.h"
#include "Shell/ClipboardWriter.h"
#include "Formats/ImageUtils.h"
#include "Shell/Reveal.h"
#include "Formats/SafeCopy.h"
#include "Shell/Toast.h"
#include "WebService/Usage.h"
#include "Platform/LabelText.h"

#include <QCache>
#include <QClipboard>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QUrl>
#include <cmath>

namespace HistoryCell {

namespace {


// The extension, lower-cased, without building a QFileInfo (the grid asks
// for every capture on each change of the filter).
QString suffix(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot <= slash + 1) return {}; // none, or a hidden file's leading dot
    return path.mid(dot + 1).toLower();
}

const QFont& captionFont() {
    static const QFont font = Brand::uiFont(8.5);
    return font;
}
const QFont& caption2Font() {
    static const QFont font = Brand::uiFont(8);
    return font;
}

// Tinted symbols are drawn from vector art: keep each one drawn once.
const QImage& symbol(const QString& name, int size, const QColor& color, qreal dpr) {
    static QHash<QString, QImage> cache;
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(name).arg(size).arg(color.rgba()).arg(dpr);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.insert(key, SystemSymbols::tinted(name, size, color, dpr));
    return *it;
}

void drawSymbol(QPainter& p, const QString& name, const QPointF& centre, int size, const QColor& color) {
    const QImage& img = symbol(name, size, color, p.device()->devicePixelRatioF());
    p.drawImage(QRectF(centre.x() - size / 2.0, centre.y() - size / 2.0, size, size), img);
}

QPainterPath rounded(const QRectF& r, double radius) { return ThemePaint::continuousRect(r, radius); }

QColor accent() { return Brand::blue(); }

// Pictures every cell of a size shares, at device pixels. Painting their
// rounded, smoothed outlines into each new cell would cost more than the
// rest of the cell together; copying them costs a few microseconds. Few
// sizes and looks are ever in use: the caches are simply emptied when they
// grow.
QImage newPicture(const QSizeF& size, qreal dpr) {
    QImage image(std::max(1, int(std::ceil(size.width() * dpr - 1e-6))),
                 std::max(1, int(std::ceil(size.height() * dpr - 1e-6))), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

QString sizeKey(const QSizeF& size, qreal dpr) {
    return QString::number(size.width(), 'g', 12) + u'x' + QString::number(size.height(), 'g', 12) + u'@' +
           QString::number(dpr, 'g', 12);
}

// The cell's rounded background, with the selection's border when given.
const QImage& background(const QSizeF& size, qreal dpr, const QColor& fill, const QColor& border) {
    static QHash<QString, QImage> cache;
    const QString key = sizeKey(size, dpr) + u'/' + QString::number(fill.rgba()) + u'/' +
                        QString::number(border.isValid() ? border.rgba() : 0);
    auto it = cache.find(key);
    if (it != cache.end()) return *it;
    if (cache.size() > 32) cache.clear();
    QImage image = newPicture(size, dpr);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF cell(QPointF(0, 0), size);
        p.fillPath(rounded(cell, 10), fill);
        if (border.isValid()) {
            p.setPen(QPen(border, 2));
            p.setBrush(Qt::NoBrush);
            p.drawPath(rounded(cell.adjusted(1, 1, -1, -1), 9));
        }
    }
    return *cache.insert(key, image);
}

// The thumbnail box without a thumbnail, and its outline's coverage (one
// byte per device pixel) for cutting thumbnails to it.
struct Box {
    QImage look;
    QImage coverage;
};
const Box& emptyBox(const QSizeF& size, qreal dpr) {
    static QHash<QString, Box> cache;
    const QString key = sizeKey(size, dpr);
    auto it = cache.find(key);
    if (it != cache.end()) return *it;
    if (cache.size() > 16) cache.clear();
    Box box{newPicture(size, dpr), QImage()};
    const QPainterPath shape = rounded(QRectF(QPointF(0, 0), size), 8);
    {
        QPainter p(&box.look);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(shape, QColor(0, 0, 0, int(0.15 * 255)));
    }
    QImage cover = newPicture(size, dpr);
    {
        QPainter p(&cover);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(shape, Qt::white);
    }
    box.coverage = cover.convertToFormat(QImage::Format_Alpha8);
    return *cache.insert(key, box);
}

// The thumbnail fitted into its box (aspect kept, centred) and cut to the
// box's rounded outline. Scaled by itself and composed by hand: the
// painter's scaled and clipped drawing hands large areas to other threads
// and waits for them, which a busy machine turns into dropped frames.
QImage framedThumbnail(const QImage& thumbnail, const QSizeF& boxSize, qreal dpr) {
    static QCache<QString, QImage> cache(8 * 1024); // kilobytes
    const QString key = QString::number(thumbnail.cacheKey()) + u'/' + sizeKey(boxSize, dpr);
    if (const QImage* hit = cache.object(key)) return *hit;
    const Box& box = emptyBox(boxSize, dpr);
    QImage out = box.look.copy();
    out.setDevicePixelRatio(dpr);
    // A tall picture's top, in the box's shape.
    const QImage source = showsTop(thumbnail.size(), boxSize)
                              ? thumbnail.copy(0, 0, thumbnail.width(),
                                               std::max(1, int(std::lround(thumbnail.width() * boxSize.height() /
                                                                           boxSize.width()))))
                              : thumbnail;
    const QSizeF fitted = QSizeF(source.size()).scaled(boxSize, Qt::KeepAspectRatio) * dpr;
    const QRect target(int(std::lround((out.width() - fitted.width()) / 2)),
                       int(std::lround((out.height() - fitted.height()) / 2)),
                       std::max(1, int(std::lround(fitted.width()))), std::max(1, int(std::lround(fitted.height()))));
    const QImage scaled = source.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRect area = target & out.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        const auto* src = reinterpret_cast<const QRgb*>(scaled.constScanLine(y - target.top()));
        const uchar* cover = box.coverage.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x) {
            const uint c = cover[x];
            if (c == 0) continue;
            QRgb s = src[x - target.left()];
            if (c != 255) s = qRgba(qRed(s) * c / 255, qGreen(s) * c / 255, qBlue(s) * c / 255, qAlpha(s) * c / 255);
            const uint keep = 255 - qAlpha(s);
            const QRgb d = dst[x];
            dst[x] = qRgba(qRed(s) + qRed(d) * keep / 255, qGreen(s) + qGreen(d) * keep / 255,
                           qBlue(s) + qBlue(d) * keep / 255, qAlpha(s) + qAlpha(d) * keep / 255);
        }
    }
    cache.insert(key, new QImage(out), std::max<int>(1, int(out.sizeInBytes() / 1024)));
    return out;
}

} // namespace

bool isEditableImage(const QString& path) {
    const QString s = suffix(path);
    return s == u"png" || s == u"jpg" || s == u"jpeg";
}

bool opensInVideoEditor(const QString& path) {
    const QString s = suffix(path);
    return s == u"mp4" || s == u"mov";
}

bool isRecording(const QString& path) {
    const QString s = suffix(path);
    return s == u"mp4" || s == u"mov" || s == u"m4v" || s == u"gif";
}

double height(bool withSnippet) {
    static const double name = std::ceil(QFontMetricsF(captionFont()).height());
    static const double snippet = 6 + 2 * std::ceil(QFontMetricsF(caption2Font()).lineSpacing());
    return kPadding + kThumbHeight + 6 + name + (withSnippet ? snippet : 0) + kPadding;
}

QRectF thumbnailRect(const QRectF& cell) {
    return QRectF(cell.left() + kPadding, cell.top() + kPadding, cell.width() - 2 * kPadding, kThumbHeight);
}

QRectF checkRect(const QRectF& cell) {
    const QRectF t = thumbnailRect(cell);
    return QRectF(t.left() + 6 - 2, t.top() + 6 - 2, 20, 20);
}

int thumbnailPixels(double cellWidth, double dpr) {
    const double longest = std::max(cellWidth - 2 * kPadding, kThumbHeight) * dpr;
    return int(std::ceil(longest / 64.0) * 64);
}

bool showsTop(const QSizeF& picture, const QSizeF& box) {
    constexpr double kTaller = 3; // than the box, for the width
    return picture.width() > 0 && box.width() > 0 &&
           picture.height() / picture.width() > kTaller * box.height() / box.width();
}

int topThumbnailPixels(const QSize& thumbnail, double cellWidth, double dpr) {
    const QSizeF box(cellWidth - 2 * kPadding, kThumbHeight);
    if (!showsTop(thumbnail, box)) return 0;
    // The box's width in pixels across the picture; very tall pictures
    // settle for less than that.
    constexpr int kLongest = 8192;
    const double longest = box.width() * dpr * thumbnail.height() / thumbnail.width();
    return std::min(kLongest, int(std::ceil(longest / 64.0) * 64));
}

void paint(QPainter& p, const QRectF& cell, const State& s, const QPalette& palette, bool dark) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Pictures are copied in at their own pixel size: no smoothing, which
    // would send them down the painter's slow path.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QColor secondary = Brand::secondary(dark);
    const qreal dpr = p.device()->devicePixelRatioF();

    // Background and the selection's border, then the thumbnail in its
    // box: pictures made once per look and size, copied in.
    const QColor fill = s.selected ? Brand::withOpacity(accent(), 0.22) : palette.color(QPalette::Base);
    p.drawImage(cell.topLeft(), background(cell.size(), dpr, fill, s.selected ? accent() : QColor()));
    const QRectF box = thumbnailRect(cell);
    if (!s.thumbnail.isNull()) {
        p.drawImage(box.topLeft(), framedThumbnail(s.thumbnail, box.size(), dpr));
    } else {
        p.drawImage(box.topLeft(), emptyBox(box.size(), dpr).look);
        drawSymbol(p, isEditableImage(s.path) ? QStringLiteral("photo") : QStringLiteral("film"), box.center(), 28,
                   secondary);
    }

    // Selection button (while hovering or selected).
    if (s.hovering || s.selected) {
        const QRectF c = checkRect(cell);
        const QPointF centre = c.center();
        // A soft one-pixel shadow under the symbol.
        drawSymbol(p, s.selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                   centre + QPointF(0, 1), 16, QColor(0, 0, 0, 80));
        if (s.selected) p.setBrush(Qt::white), p.setPen(Qt::NoPen), p.drawEllipse(centre, 5, 5);
        drawSymbol(p, s.selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), centre, 16,
                   s.selected ? accent() : QColor(255, 255, 255, int(0.85 * 255)));
    }

    // Badges, top trailing: kept, then editable.
    double right = box.right() - 5;
    const auto badge = [&](const QString& name, const QColor& fill) {
        const double d = 10 + 2 * 4;
        const QRectF r(right - d, box.top() + 5, d, d);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(r);
        drawSymbol(p, name, r.center(), 10, Qt::white);
        right -= d + 4;
    };
    if (s.editable) badge(QStringLiteral("pencil.and.outline"), accent());
    if (s.kept) badge(QStringLiteral("pin.fill"), Brand::amber().darker(110));

    // File name, one line, elided in the middle.
    double y = box.bottom() + 6;
    const QRectF textArea(cell.left() + kPadding, y, cell.width() - 2 * kPadding, cell.bottom() - kPadding - y);
    p.setFont(captionFont());
    p.setPen(palette.color(QPalette::Text));
    const QFontMetricsF fm(captionFont());
    const QString name = fm.elidedText(s.path.mid(s.path.lastIndexOf(u'/') + 1), Qt::ElideMiddle, textArea.width());
    p.drawText(QRectF(textArea.left(), y, textArea.width(), fm.height()), Qt::AlignHCenter | Qt::AlignVCenter, name);
    y += std::ceil(fm.height());

    // Snippet, at most two lines.
    if (s.snippet && !s.snippet->isEmpty()) {
        y += 6;
        p.setFont(caption2Font());
        p.setPen(secondary);
        const QFontMetricsF sm(caption2Font());
        QTextLayout layout(*s.snippet, caption2Font());
        layout.beginLayout();
        for (int i = 0; i < 2; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(textArea.width());
            const bool last = i == 1 && line.textStart() + line.textLength() < s.snippet->size();
            QString text = s.snippet->mid(line.textStart(), line.textLength());
            if (last) text = sm.elidedText(s.snippet->mid(line.textStart()), Qt::ElideRight, textArea.width());
            p.drawText(QPointF(textArea.left(), y + sm.ascent()), text.trimmed());
            y += sm.lineSpacing();
        }
        layout.endLayout();
    }
    p.restore();
}

void open(const QString& path) {
    if (isEditableImage(path)) {
        const QString project = ProjectStore::projectPath(path);
        // Opening the project reports its own failure; the flattened
        // capture opens instead.
        if (QFileInfo(project).isFile() && EditorWindowController::openProject(project)) return;
    }
    openFlattened(path, ProjectStore::hasProject(path));
}

void openFlattened(const QString& path, bool editable) {
    if (isEditableImage(path)) {
        const std::optional<QImage> image = ImageUtils::readImage(path);
        if (image && !image->isNull()) {
            Usage::count(QStringLiteral("editor.open"));
            // With a project kept beside it, saving the flattened image must
            // not write over the capture.
            auto model = std::make_shared<EditorModel>(*image, 1.0);
            if (!editable) model->sourcePath = path;
            EditorWindowController::present(std::move(model));
            return;
        }
    }
    if (opensInVideoEditor(path)) {
        VideoEditorWindowController::open(path);
        return;
    }
    Reveal::open(QUrl::fromLocalFile(path), QFileInfo(path).fileName());
}

namespace {

QCoro::Task<> copyInBackground(QString path) {
    bool copied = false;
    if (isEditableImage(path)) {
        auto putting = ClipboardWriter::putImageFile(path);
        copied = co_await std::move(putting);
    }
    if (!copied) {
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(path)});
        ClipboardWriter::put(data);
    }
    Toast::show(QStringLiteral("Copied"), Toast::kSeconds);
}

} // namespace

void copy(const QString& path) { detach(copyInBackground(path)); }

QCoro::Task<> saveAs(QString path) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::save;
    request.title = QStringLiteral("Save As…");
    request.directory = Prefs::saveDirectory();
    request.suggestedName = QFileInfo(path).fileName();
    QCoro::Task<QStringList> asking = FileDialogPresenter::current().present(request);
    const QStringList chosen = co_await std::move(asking);
    if (chosen.isEmpty()) co_return;
    const QString destination = chosen.front();
    // The destination is replaced only by a complete copy, and never when it
    // is the capture itself. Failures are not reported.
    QCoro::Task<bool> copying = runBlocking([path, destination] { return SafeCopy::replace(path, destination); });
    co_await std::move(copying);
}

void reveal(const QString& path) { Reveal::inFileManager(path); }

QMenu* contextMenu(const State& s, const MenuCallbacks& cb, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString path = s.path;
    const auto add = [&](const QString& text, std::function<void()> fn) {
        QAction* a = menu->addAction(labelText(platformText(text)));
        QObject::connect(a, &QAction::triggered, menu, [fn = std::move(fn)] { fn(); });
        return a;
    };
    add(s.editable ? QStringLiteral("Edit Annotations") : QStringLiteral("Open"), [path] { open(path); });
    if (s.editable) {
        add(QStringLiteral("Open Flattened Image"), [path] { openFlattened(path, true); });
        add(QStringLiteral("Discard Editable Project"), [path, done = cb.projectDiscarded] {
            ProjectStore::removeProject(path);
            if (done) done();
        });
    }
    add(QStringLiteral("Copy"), [path] { copy(path); });
    add(QStringLiteral("Save As…"), [path] { detach(saveAs(path)); });
    add(QStringLiteral("Reveal in Finder"), [path] { reveal(path); });
    menu->addSeparator();
    add(s.kept ? QStringLiteral("Don't Keep") : QStringLiteral("Keep (never auto-delete)"), cb.toggleKeep);
    add(s.selected ? QStringLiteral("Deselect") : QStringLiteral("Select"), cb.toggleSelect);
    add(QStringLiteral("Delete"), cb.remove);
    return menu;
}

} // namespace HistoryCell
