#include "Desktop/DesktopIconHider.h"

#include "Platform/Defaults.h"
#include "Platform/DesktopLayer.h"
#include "Platform/Displays.h"
#include "Platform/ScreenSource.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace {

// Shows one screen's desktop picture stretched to the screen, or a plain
// dark grey when there is none.
class CoverWindow final : public QWidget {
public:
    explicit CoverWindow(std::optional<QImage> picture) : m_picture(std::move(picture)) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (m_picture) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(rect(), *m_picture);
        } else {
            p.fillRect(rect(), QColor::fromRgbF(0.12f, 0.12f, 0.12f, 1.0f));
        }
    }

private:
    std::optional<QImage> m_picture;
};

std::optional<QImage> pictureFor(QScreen* screen) {
    const quint32 id = Displays::idOf(screen);
    for (const DisplayInfo& d : ScreenSource::current().displays())
        if (d.id == id) return ScreenSource::current().desktopPicture(d);
    return std::nullopt;
}

} // namespace

DesktopIconHider& DesktopIconHider::shared() {
    static DesktopIconHider hider;
    return hider;
}

QList<QWidget*> DesktopIconHider::windows() const {
    QList<QWidget*> list;
    for (const auto& w : m_windows)
        if (w) list << w.data();
    return list;
}

void DesktopIconHider::toggle() {
    if (isActive()) deactivate();
    else activate();
}

int DesktopIconHider::coverLevel(bool hideWidgets, int desktopIconLevel, const std::vector<WindowInfo>& windows) {
    if (!hideWidgets) return desktopIconLevel + 1;
    int highest = desktopIconLevel;
    for (const WindowInfo& w : windows)
        if (w.layer < 0 && !w.isOurs) highest = std::max(highest, w.layer);
    return std::min(highest + 1, -1);
}

void DesktopIconHider::activate() {
    std::vector<WindowInfo> onScreen;
    for (WindowInfo& w : WindowList::current().windows())
        if (w.onScreen) onScreen.push_back(std::move(w));
    const int level =
        coverLevel(Defaults::shared().boolean(QStringLiteral("hideDesktopWidgets")), DesktopLayer::desktopIconLevel(),
                   onScreen);
    for (QScreen* screen : QGuiApplication::screens()) {
        auto* cover = new CoverWindow(pictureFor(screen));
        cover->setWindowTitle(QStringLiteral("Desktop cover"));
        DesktopLayer::prepare(cover, level);
        cover->setGeometry(screen->geometry());
        // The cover stands in for the desktop icons in recordings as well.
        OwnWindows::showInRecordings(cover);
        cover->show();
        m_windows << cover;
    }
}

void DesktopIconHider::deactivate() {
    for (const auto& w : m_windows)
        if (w) w->close(); // deletes itself
    m_windows.clear();
}
