#include "Platform/SystemSymbols.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <atomic>

static void initSymbolResources() { Q_INIT_RESOURCE(Symbols); }

namespace {

struct Entry {
    const char* symbol;
    const char* themed; // freedesktop icon name (symbolic variants preferred)
};

// Our symbol names and the freedesktop names that stand for them.
constexpr Entry kTable[] = {
    {"checkmark", "object-select-symbolic"},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"camera", "camera-photo-symbolic"},
    {"record.circle", "media-record-symbolic"},
    {"text.viewfinder", "insert-text-symbolic"},
    {"photo", "image-x-generic-symbolic"},
    {"plus.circle", "list-add-symbolic"},
    {"eye.trianglebadge.exclamationmark", "security-medium-symbolic"},
    {"checkmark.shield.fill", "security-high-symbolic"},
    {"person.and.background.dotted", "avatar-default-symbolic"},
    {"menubar.dock.rectangle", "user-desktop-symbolic"},
    {"square.dashed", "edit-select-all-symbolic"},
    {"printer", "printer-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"house", "go-home-symbolic"},
    {"magnifyingglass", "edit-find-symbolic"},
    {"folder", "folder-symbolic"},
    {"square.and.arrow.up", "document-send-symbolic"},
    {"trash", "user-trash-symbolic"},
    {"pin", "view-pin-symbolic"},
    {"sparkles", "starred-symbolic"},
    {"clock", "document-open-recent-symbolic"},
    {"keyboard", "input-keyboard-symbolic"},
    {"cpu", "computer-symbolic"},
    {"video", "camera-video-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"plus", "list-add-symbolic"},
    {"bolt", "weather-storm-symbolic"},
    {"film", "video-x-generic-symbolic"},
    {"xmark.circle.fill", "edit-clear-symbolic"},
    {"checkmark.circle.fill", "emblem-ok-symbolic"},
    {"circle", "radio-symbolic"},
    {"pin.fill", "view-pin-symbolic"},
    {"pencil.and.outline", "document-edit-symbolic"},
    // The annotation editor's tools and toolbar.
    {"cursorarrow", "tool-pointer"},
    {"arrow.up.right", "draw-arrow"},
    {"line.diagonal", "draw-line"},
    {"rectangle", "draw-rectangle"},
    {"scribble", "draw-freehand"},
    {"highlighter", "draw-highlight"},
    {"textformat", "draw-text"},
    {"face.smiling", "face-smile-symbolic"},
    {"1.circle", "draw-number"},
    {"list.number", "format-list-ordered-symbolic"},
    {"circle.grid.3x3.fill", "blurfx"},
    {"sun.max", "weather-clear-symbolic"},
    {"crop", "transform-crop"},
    {"crop.rotate", "object-rotate-right-symbolic"},
    {"arrow.uturn.backward", "edit-undo-symbolic"},
    {"arrow.uturn.forward", "edit-redo-symbolic"},
};

std::atomic_bool g_useTheme{true};

const Entry* find(const QString& symbol) {
    for (const Entry& e : kTable)
        if (symbol == QLatin1String(e.symbol)) return &e;
    return nullptr;
}

QString bundledPath(const char* symbol) {
    static const bool initialised = (initSymbolResources(), true);
    (void)initialised;
    return QStringLiteral(":/symbols/%1.svg").arg(QLatin1String(symbol));
}

} // namespace

namespace SystemSymbols {

QStringList names() {
    QStringList out;
    for (const Entry& e : kTable) out << QLatin1String(e.symbol);
    return out;
}

QString themeName(const QString& symbol) {
    const Entry* e = find(symbol);
    return e ? QLatin1String(e->themed) : QString();
}

QIcon icon(const QString& symbol) {
    const Entry* e = find(symbol);
    if (!e) return {};
    if (g_useTheme) {
        const QIcon themed = QIcon::fromTheme(QLatin1String(e->themed));
        if (!themed.isNull()) return themed;
    }
    return QIcon(bundledPath(e->symbol));
}

QImage tinted(const QString& symbol, int pixelSize, const QColor& color, qreal dpr) {
    const Entry* e = find(symbol);
    if (!e || pixelSize <= 0) return {};
    const int side = qMax(1, qRound(pixelSize * dpr));
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        QIcon themed;
        if (g_useTheme) themed = QIcon::fromTheme(QLatin1String(e->themed));
        if (!themed.isNull()) {
            themed.paint(&p, QRect(0, 0, side, side));
        } else {
            QSvgRenderer svg(bundledPath(e->symbol));
            svg.render(&p, QRectF(0, 0, side, side));
        }
        // Keep the shape, take the colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(out.rect(), color);
    }
    out.setDevicePixelRatio(dpr);
    return out;
}

void setUseTheme(bool useTheme) { g_useTheme = useTheme; }

} // namespace SystemSymbols
