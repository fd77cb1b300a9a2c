#pragma once
// Helpers for tests on a real X server: real X clients started and stopped
// per test, windows waited for in the window list, and xwininfo read back.

#include "Platform/WindowList.h"
#include "TestSupport.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <memory>
#include <vector>

namespace X11Clients {

// Runs a tool and returns its standard output.
inline QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

// The window of the list whose title is `title`, once it is mapped and framed.
inline std::optional<WindowInfo> waitForWindow(const QString& title, int timeoutMs = 8000) {
    std::optional<WindowInfo> found;
    TestSupport::waitUntil(
        [&] {
            for (const WindowInfo& w : WindowList::current().windows())
                if (w.title == title && w.onScreen) {
                    found = w;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return found;
}

// X clients that end with the test.
class Clients {
public:
    ~Clients() {
        for (auto& p : m_processes) {
            p->kill();
            p->waitForFinished(2000);
        }
    }
    QProcess* start(const QString& program, const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        p->start(program, args);
        p->waitForStarted(5000);
        m_processes.push_back(std::move(p));
        return m_processes.back().get();
    }
    // xlogo with a title and an exact client geometry ("WxH+X+Y").
    std::optional<WindowInfo> xlogo(const QString& title, const QString& geometry) {
        start("xlogo", {"-geometry", geometry, "-title", title});
        return waitForWindow(title);
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// The parent of a window (its window-manager frame for a managed client).
inline quint32 parentOf(quint32 id) {
    const QString out = run("xwininfo", {"-tree", "-id", QString::number(id)});
    const auto m = QRegularExpression("Parent window id: (0x[0-9a-f]+)").match(out);
    return m.hasMatch() ? m.captured(1).toUInt(nullptr, 16) : 0;
}

// The outer rectangle of a window as xwininfo reports it.
inline QRect xwininfoRect(quint32 id) {
    const QString out = run("xwininfo", {"-id", QString::number(id)});
    auto value = [&](const char* key) {
        const auto m = QRegularExpression(QString::fromLatin1(key) + ":\\s+(-?\\d+)").match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -99999;
    };
    const int border = value("Border width");
    return QRect(value("Absolute upper-left X") - border, value("Absolute upper-left Y") - border,
                 value("Width") + 2 * border, value("Height") + 2 * border);
}

// Children of the root, topmost first, as xwininfo lists them.
inline std::vector<quint32> rootChildrenTopFirst() {
    std::vector<quint32> ids;
    const QString out = run("xwininfo", {"-root", "-children"});
    static const QRegularExpression line("^\\s+(0x[0-9a-f]+) ", QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) ids.push_back(it.next().captured(1).toUInt(nullptr, 16));
    return ids;
}

inline int stackIndex(const std::vector<quint32>& topFirst, quint32 id) {
    for (size_t i = 0; i < topFirst.size(); ++i)
        if (topFirst[i] == id) return int(i);
    return -1;
}

// Whether window `a` is in front of window `b` in the window list now.
inline bool inFrontOf(quint32 a, quint32 b) {
    int ia = -1, ib = -1, i = 0;
    for (const WindowInfo& w : WindowList::current().windows()) {
        if (w.id == a) ia = i;
        if (w.id == b) ib = i;
        ++i;
    }
    return ia >= 0 && ib >= 0 && ia < ib;
}

// A deterministic pattern of distinct colours.
inline QImage pattern(const QSize& size, quint32 seed) {
    QImage image(size, QImage::Format_RGB32);
    quint32 v = seed;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            v = v * 1664525u + 1013904223u;
            image.setPixel(x, y, 0xff000000u | (v >> 8));
        }
    return image;
}

// Whether `part` of `image` (in image pixels) equals `expected` exactly.
inline bool samePixels(const QImage& image, const QRect& part, const QImage& expected) {
    const QImage a = image.copy(part).convertToFormat(QImage::Format_RGB32);
    const QImage b = expected.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff)) return false;
    return true;
}

} // namespace X11Clients

#include <QElapsedTimer>
#include <QPainter>
#include <QWidget>
#include <QWindow>

namespace X11Clients {

// A frameless window of this process showing an image at a known place.
class ImageWindow : public QWidget {
public:
    ImageWindow(const QImage& image, const QPoint& at, const QString& title)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_image(image) {
        setWindowTitle(title);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(QRect(at, image.size()));
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).drawImage(0, 0, m_image);
        ++paints;
    }

private:
    QImage m_image;
};

// Waits until the window manager has taken a window of this process in (it
// is in the window list, on screen) and its frame has stood still for a
// tenth of a second: placed, not on its way.
inline bool waitUntilPlaced(QWidget* w, int timeoutMs = 10000) {
    QRectF last;
    QElapsedTimer still;
    return TestSupport::waitUntil([&] {
        if (!w->windowHandle() || !w->windowHandle()->isExposed()) return false;
        std::optional<QRectF> frame;
        for (const WindowInfo& info : WindowList::current().windows())
            if (info.id == quint32(w->winId()) && info.onScreen) frame = info.frame;
        if (!frame || *frame != last) {
            last = frame.value_or(QRectF());
            still.start();
            return false;
        }
        return still.elapsed() >= 100;
    }, timeoutMs);
}

// Shows the window and waits until the window manager placed it and it painted.
inline bool showAndSettle(ImageWindow& w) {
    const QRect wanted = w.geometry();
    w.show();
    const bool ok = TestSupport::waitUntil([&] {
        auto info = waitForWindow(w.windowTitle(), 50);
        return info && info->frame == QRectF(wanted) && w.paints > 0;
    });
    TestSupport::spin(100);
    return ok;
}

} // namespace X11Clients
