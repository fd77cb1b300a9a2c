#pragma once
// Where a window of ours may stand: anywhere, as long as its title bar is on
// a screen, so that the user can still take hold of it and move it. The one
// rule for every window that restores its place or is put somewhere by us.
//
// Frames are a window's contents (what QWidget::geometry() gives) in global
// points; the title bar lies above them.

#include <QList>
#include <QRect>

class QWidget;

namespace WindowPlace {

// The title bar's height taken for a window the window manager has not
// framed yet (most themes draw a smaller one).
inline constexpr int kAssumedTitleBar = 30;
// How much of the title bar's width must be on the screen to grab it (all
// of it when the window is narrower).
inline constexpr int kGrip = 160;

// Whether the title bar (titleBar points high, above `frame`) lies on one
// of the work areas: wholly inside it from top to bottom, and at least
// kGrip of its width.
bool reachable(const QRect& frame, int titleBar, const QList<QRect>& areas);
// The frame moved as little as it takes to make it reachable on one of the
// areas, its size kept; the frame itself when it already is or when there
// are no areas.
QRect madeReachable(const QRect& frame, int titleBar, const QList<QRect>& areas);

// The work areas of the screens present now.
QList<QRect> workAreas();
// The frame as madeReachable() on the present screens, for a window not
// framed yet.
QRect reachableOnScreens(const QRect& frame);
// Moves a shown top-level window whose title bar is off every screen back
// onto the nearest one, by its real title bar; true when it asked to move it.
bool keepReachable(QWidget* window);

} // namespace WindowPlace
