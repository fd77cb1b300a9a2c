#pragma once
// Scrolling another application's view as the user's wheel would: the
// pointer moved over the view, then wheel clicks. X11 wheels have no pixel
// distance: each application decides how far one click scrolls, so callers
// measure it. The X11 backend posts XTest button events (4/5 up and down,
// 6/7 left and right); tests install a FakeSyntheticScroll.

#include <QPointF>
#include <functional>
#include <vector>

class SyntheticScroll {
public:
    virtual ~SyntheticScroll() = default;
    // Puts the pointer at a global point (points). X11 cannot move it
    // without motion events, so hover effects may follow.
    virtual void movePointer(QPointF global) = 0;
    // Posts |clicks| wheel clicks; positive moves the content towards its
    // end (down, or right when sideways). False when nothing was posted.
    virtual bool scroll(int clicks, bool sideways) = 0;
    // Whether the desktop draws scroll bars over the content, fading them
    // out after scrolling, instead of in a column of their own.
    virtual bool overlayScrollers() = 0;

    static SyntheticScroll& current();
    static void setCurrent(SyntheticScroll* scroll); // nullptr restores the system's
};

// The backend of this desktop (X11).
SyntheticScroll& systemSyntheticScroll();

// For tests: records every call and hands each scroll to onScroll.
class FakeSyntheticScroll final : public SyntheticScroll {
public:
    struct Scroll {
        int clicks = 0;
        bool sideways = false;
    };
    std::vector<QPointF> pointer;
    std::vector<Scroll> scrolls;
    bool overlay = false;
    std::function<void(int clicks, bool sideways)> onScroll;
    void movePointer(QPointF global) override { pointer.push_back(global); }
    bool scroll(int clicks, bool sideways) override {
        scrolls.push_back({clicks, sideways});
        if (onScroll) onScroll(clicks, sideways);
        return true;
    }
    bool overlayScrollers() override { return overlay; }
};
