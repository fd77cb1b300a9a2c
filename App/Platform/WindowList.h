#pragma once
// The windows on screen, front to back, as the window manager reports them.
// The X11 backend reads EWMH; tests install a FakeWindowList.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <algorithm>
#include <optional>
#include <vector>

// Window layers in the window server's sense. X11 has no numeric levels:
// the backend derives them from the EWMH window type and state.
namespace WindowLayer {
inline constexpr int desktop = -2000; // the desktop window (wallpaper and desktop icons)
inline constexpr int below = -20;     // kept below ordinary windows (desktop widgets)
inline constexpr int normal = 0;      // ordinary application windows
inline constexpr int above = 3;       // kept above ordinary windows
inline constexpr int dock = 20;       // docks and panels
inline constexpr int overlay = 1000;  // notifications, menus, tooltips, splash screens
} // namespace WindowLayer

struct WindowInfo {
    quint32 id = 0;          // the client window's X id
    qint64 ownerPid = 0;     // _NET_WM_PID, 0 when unknown
    QString ownerName;       // the application's name (WM_CLASS class, else the process name)
    QString title;           // _NET_WM_NAME, else WM_NAME
    QRectF frame;            // global points, top-left origin, including the frame extents
    int layer = 0;           // a WindowLayer value
    double alpha = 1.0;      // _NET_WM_WINDOW_OPACITY
    bool onScreen = true;    // mapped, not minimised, on the current desktop
    bool isOurs = false;     // one of Framelux's own windows
};

class WindowList {
public:
    virtual ~WindowList() = default;
    // Every top-level window, frontmost first.
    virtual std::vector<WindowInfo> windows() = 0;
    // The window that has the focus (the frontmost application's window).
    virtual std::optional<WindowInfo> activeWindow() = 0;
    // Asks the window manager to move the window's frame to `origin` and/or
    // give the frame the size `size` (global points); returns at once, the
    // window manager applies it when it will.
    virtual void requestFrame(quint32 id, std::optional<QPointF> origin, std::optional<QSizeF> size) {}
    // Asks the window manager to raise the window above its peers.
    virtual void requestRaise(quint32 id) {}
    // Asks the window manager to activate the window (give it the focus),
    // as a pager or taskbar would.
    virtual void requestActivate(quint32 id) {}

    static WindowList& current();
    static void setCurrent(WindowList* list); // nullptr restores the system's
};

// The backend of this desktop (X11).
WindowList& systemWindowList();

class FakeWindowList final : public WindowList {
public:
    std::vector<WindowInfo> list;
    std::optional<quint32> activeId;
    std::vector<WindowInfo> windows() override { return list; }
    std::optional<WindowInfo> activeWindow() override {
        for (const auto& w : list)
            if (activeId && w.id == *activeId) return w;
        return std::nullopt;
    }
    // Applies requests at once; `minimumSize` clamps sizes as some apps do.
    QSizeF minimumSize;
    std::vector<quint32> frameRequests;
    void requestFrame(quint32 id, std::optional<QPointF> origin, std::optional<QSizeF> size) override {
        frameRequests.push_back(id);
        for (auto& w : list)
            if (w.id == id) {
                if (origin) w.frame.moveTopLeft(*origin);
                if (size) w.frame.setSize(size->expandedTo(minimumSize));
            }
    }
    void requestRaise(quint32 id) override {
        auto it = std::find_if(list.begin(), list.end(), [&](const WindowInfo& w) { return w.id == id; });
        if (it != list.end()) std::rotate(list.begin(), it, it + 1);
    }
    void requestActivate(quint32 id) override {
        requestRaise(id);
        activeId = id;
    }
};
