#pragma once
// Our windows that never appear in captures (OwnWindows in Displays.h), as
// a recording under way follows them: every marked window, shown or not,
// and word of each new one before it shows.

#include <QList>
#include <QObject>
#include <QtGui/qwindowdefs.h>

namespace OwnWindows {

// Native ids of every window marked as never captured that has one, shown
// or not: a recording leaves a window out from before it first appears.
QList<WId> markedForCapture();

// Tells, on the GUI thread, that a window was marked or a marked window was
// shown (the list above grew, or a window got its native id), and that a
// top-level window of ours is about to be shown (before it maps).
class Notifier : public QObject {
    Q_OBJECT
public:
    Notifier();
signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
Notifier& notifier();

} // namespace OwnWindows
