#include "Platform/SystemSymbols.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QCache>
#include <QMutex>
#include <QSvgRenderer>
#include <atomic>

static void initSymbolResources() { Q_INIT_RESOURCE(Symbols); }

namespace {

struct SymbolEntry {
    const char* symbol;
    const char* themed; // freedesktop icon name (symbolic variants preferred)
};

// Our symbol names and the freedesktop names that stand for them.
constexpr SymbolEntry kTable[] = {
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
    // The main window's sidebar, its setup card and the settings tabs.
    {"house.fill", "go-home-symbolic"},
    {"photo.stack.fill", "folder-pictures-symbolic"},
    {"sparkles.rectangle.stack.fill", "starred-symbolic"},
    {"wand.and.stars", "tools-wizard-symbolic"},
    {"bubble.left.and.text.bubble.right.fill", "user-available-symbolic"},
    {"gearshape.fill", "emblem-system-symbolic"},
    {"camera.viewfinder", "camera-photo-symbolic"},
    {"record.circle.fill", "media-record-symbolic"},
    {"command", "input-keyboard-symbolic"},
    {"menubar.rectangle", "view-restore-symbolic"},
    {"bolt.horizontal.fill", "system-run-symbolic"},
    {"info.circle.fill", "help-about-symbolic"},
    {"rectangle.dashed.badge.record", "video-display-symbolic"},
    {"accessibility", "preferences-desktop-accessibility-symbolic"},
    // The home page: capture tiles, recent cards, library numbers and tips.
    {"rectangle.dashed", "edit-select-all-symbolic"},
    {"macwindow", "preferences-system-windows-symbolic"},
    {"display", "video-display-symbolic"},
    {"arrow.up.and.down.text.horizontal", "view-continuous-symbolic"},
    {"sparkles.tv", "video-display-symbolic"},
    // The recording, automation and about settings cards and notes.
    {"film.fill", "video-x-generic-symbolic"},
    {"speaker.wave.2.fill", "audio-volume-high-symbolic"},
    {"moon.zzz.fill", "weather-clear-night-symbolic"},
    {"mic.slash.fill", "microphone-disabled-symbolic"},
    {"moon.circle.fill", "weather-clear-night-symbolic"},
    {"person.crop.circle.badge.xmark", "avatar-default-symbolic"},
    {"arrow.down.circle.fill", "software-update-available-symbolic"},
    {"stethoscope", "dialog-information-symbolic"},
    {"square.grid.2x2.fill", "view-grid-symbolic"},
    {"arrow.right", "go-next-symbolic"},
    {"chevron.right", "pan-end-symbolic"},
    {"play.fill", "media-playback-start-symbolic"},
    {"play.rectangle.fill", "video-x-generic-symbolic"},
    {"square.and.pencil", "document-edit-symbolic"},
    {"camera.aperture", "camera-photo-symbolic"},
    {"photo.on.rectangle.angled", "image-x-generic-symbolic"},
    {"text.magnifyingglass", "edit-find-symbolic"},
    {"lightbulb.max.fill", "dialog-information-symbolic"},
    {"terminal.fill", "utilities-terminal-symbolic"},
    {"circle.hexagongrid.fill", "application-x-addon-symbolic"},
    {"cursorarrow.rays", "input-mouse-symbolic"},
    {"chevron.left.forwardslash.chevron.right", "text-x-script-symbolic"},
    {"wind", "weather-windy-symbolic"},
    {"curlybraces", "text-x-generic-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"eye", "view-reveal-symbolic"},
    {"eye.slash", "view-conceal-symbolic"},
    {"hand.raised", "action-unavailable-symbolic"},
    {"clock.arrow.circlepath", "document-open-recent-symbolic"},
    {"slider.horizontal.3", "preferences-system-symbolic"},
    {"checkmark.seal.fill", "emblem-default-symbolic"},
    {"checkmark.shield", "security-high-symbolic"},
    {"list.bullet.rectangle", "view-list-symbolic"},
    {"moon.zzz", "weather-clear-night-symbolic"},
    {"pencil.tip", "document-edit-symbolic"},
    {"photo.stack", "folder-pictures-symbolic"},
    {"rectangle.split.2x1", "view-dual-symbolic"},
    {"doc.text.magnifyingglass", "system-search-symbolic"},
    {"shippingbox", "package-x-generic-symbolic"},
    {"chevron.down", "pan-down-symbolic"},
    // The welcome tour's cards.
    {"lock.laptopcomputer", "system-lock-screen-symbolic"},
    {"hand.point.up.left.fill", "input-mouse-symbolic"},
    {"mic.fill", "audio-input-microphone-symbolic"},
    {"video.fill", "camera-web-symbolic"},
    {"chart.bar.xaxis", "utilities-system-monitor-symbolic"},
    // The shortcuts tab and the actions' own symbols.
    {"wand.and.rays", "tools-wizard-symbolic"},
    {"arrow.uturn.backward.circle.fill", "edit-undo-symbolic"},
    {"arrow.counterclockwise.circle", "view-refresh-symbolic"},
    // The explore page's features.
    {"timer", "alarm-symbolic"},
    {"eye.slash.fill", "view-conceal-symbolic"},
    {"person.crop.square.badge.camera", "camera-web-symbolic"},
    {"plus.magnifyingglass", "zoom-in-symbolic"},
    {"film.stack", "video-x-generic-symbolic"},
    {"pencil.tip.crop.circle", "document-edit-symbolic"},
    {"paintbrush.pointed.fill", "applications-graphics-symbolic"},
    {"rectangle.split.2x1.fill", "view-dual-symbolic"},
    {"square.stack.3d.up.fill", "view-paged-symbolic"},
    {"doc.richtext.fill", "x-office-document-symbolic"},
    {"eye.trianglebadge.exclamationmark.fill", "security-medium-symbolic"},
    {"lock.shield.fill", "channel-secure-symbolic"},
    {"link", "insert-link-symbolic"},
    {"square.and.arrow.down.on.square.fill", "document-save-symbolic"},
    // The General and tray settings and the tray menu's picture.
    {"power", "system-shutdown-symbolic"},
    {"folder.fill", "folder-symbolic"},
    {"cursorarrow.click.2", "input-mouse-symbolic"},
    {"list.bullet.rectangle.fill", "view-list-symbolic"},
    {"menubar.arrow.down.rectangle", "view-more-symbolic"},
    {"square.grid.2x2", "view-grid-symbolic"},
    {"arrow.triangle.2.circlepath", "software-update-available-symbolic"},
    {"info.circle", "help-about-symbolic"},
    {"xmark.square", "application-exit-symbolic"},
    // The Capture settings.
    {"photo.fill", "image-x-generic-symbolic"},
    {"doc.fill", "text-x-generic-symbolic"},
    // The caption editor.
    {"pause.fill", "media-playback-pause-symbolic"},
    {"ellipsis.circle", "view-more-horizontal-symbolic"},
    {"minus", "list-remove-symbolic"},
    // The video editor's timeline card and inspector sections.
    {"timeline.selection", "object-flip-horizontal-symbolic"},
    {"captions.bubble", "media-view-subtitles-symbolic"},
    {"captions.bubble.fill", "media-view-subtitles-symbolic"},
    {"person.crop.circle.fill", "avatar-default-symbolic"},
    {"nosign", "action-unavailable-symbolic"},
    {"aspectratio.fill", "zoom-fit-best-symbolic"},
    {"speaker.wave.2.fill", "audio-volume-medium-symbolic"},
    {"cursorarrow.motionlines", "input-mouse-symbolic"},
    // The captions section.
    {"text.cursor", "insert-text-symbolic"},
    {"arrow.clockwise", "view-refresh-symbolic"},
    // The support page.
    {"bubble.left.and.bubble.right.fill", "user-available-symbolic"},
    {"lightbulb.fill", "dialog-information-symbolic"},
    {"arrowtriangle.up.fill", "pan-up-symbolic"},
    // The tray icon while a recording is paused.
    {"pause.circle", "media-playback-pause-symbolic"},
};

std::atomic_bool g_useTheme{true};

const SymbolEntry* find(const QString& symbol) {
    for (const SymbolEntry& e : kTable)
        if (symbol == QLatin1String(e.symbol)) return &e;
    return nullptr;
}

QString bundledPath(const char* symbol) {
    static const bool initialised = (initSymbolResources(), true);
    (void)initialised;
    return QStringLiteral(":/symbols/%1.svg").arg(QLatin1String(symbol));
}

// Draws the symbol on demand in a colour chosen at paint time: a fixed one,
// or the application palette's button text for the icon's mode.
class TintedSymbolEngine final : public QIconEngine {
public:
    TintedSymbolEngine(QString symbol, QColor fixed) : m_symbol(std::move(symbol)), m_fixed(std::move(fixed)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int side = qMin(rect.width(), rect.height());
        const QImage mark = SystemSymbols::tinted(m_symbol, side, colour(mode), dpr);
        painter->drawImage(QRect(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side),
                           mark);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        const int side = qMin(size.width(), size.height());
        if (side <= 0) return {};
        return QPixmap::fromImage(SystemSymbols::tinted(m_symbol, side, colour(mode), scale));
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = qMin(size.width(), size.height());
        return {side, side};
    }
    QIconEngine* clone() const override { return new TintedSymbolEngine(m_symbol, m_fixed); }
    QString key() const override { return QStringLiteral("framelux-symbol"); }
    QString iconName() override { return m_symbol; }

private:
    QColor colour(QIcon::Mode mode) const {
        if (m_fixed.isValid()) {
            if (mode != QIcon::Disabled) return m_fixed;
            QColor faded = m_fixed;
            faded.setAlphaF(faded.alphaF() * 0.45f);
            return faded;
        }
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled: return palette.color(QPalette::Disabled, QPalette::ButtonText);
        case QIcon::Selected: return palette.color(QPalette::HighlightedText);
        default: return palette.color(QPalette::ButtonText);
        }
    }

    QString m_symbol;
    QColor m_fixed;
};

} // namespace

namespace SystemSymbols {

QStringList names() {
    QStringList out;
    for (const SymbolEntry& e : kTable) out << QLatin1String(e.symbol);
    return out;
}

QString themeName(const QString& symbol) {
    const SymbolEntry* e = find(symbol);
    return e ? QLatin1String(e->themed) : QString();
}

QIcon icon(const QString& symbol) { return icon(symbol, QColor()); }

QIcon icon(const QString& symbol, const QColor& color) {
    if (!find(symbol)) return {};
    return QIcon(new TintedSymbolEngine(symbol, color));
}

QImage tinted(const QString& symbol, int pixelSize, const QColor& color, qreal dpr) {
    const SymbolEntry* e = find(symbol);
    if (!e || pixelSize <= 0) return {};
    const int side = qMax(1, qRound(pixelSize * dpr));
    // Views repaint their symbols on every frame of an animation behind
    // them; a theme lookup and an SVG render each time kept a core busy.
    // Drawn symbols are kept, up to 8 MB, keyed by everything they depend on.
    static QMutex cacheLock;
    static QCache<QString, QImage> cache(8 << 20);
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(symbol)
                            .arg(side)
                            .arg(color.rgba64().toArgb32(), 0, 16)
                            .arg(dpr)
                            .arg(g_useTheme ? 1 : 0);
    {
        const QMutexLocker locked(&cacheLock);
        if (const QImage* kept = cache.object(key)) return *kept;
    }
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
    const QMutexLocker locked(&cacheLock);
    cache.insert(key, new QImage(out), qMax<qsizetype>(1, out.sizeInBytes()));
    return out;
}

void setUseTheme(bool useTheme) { g_useTheme = useTheme; }

} // namespace SystemSymbols
