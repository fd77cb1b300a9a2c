#pragma once
// Whether a top-level window can be seen at all: exposed (shown and not
// minimised) and not wholly covered by other windows. Animations that only
// decorate a window stop while it cannot be seen.
//
// Exposure comes from Qt. Coverage comes from the X server's visibility
// notices, read on a connection of our own; where the server does not say
// (another platform, a compositing manager) a shown window counts as seen.

#include <QObject>
#include <QPointer>

class QWindow;

class WindowVisibility : public QObject {
    Q_OBJECT
public:
    // The watch of a window, made on first ask; it lives as long as the window.
    static WindowVisibility& of(QWindow* window);
    ~WindowVisibility() override;

    bool isSeen() const { return m_exposed && !m_covered; }
    bool isCovered() const { return m_covered; }

    // Tests and backends: what the display server said of the window's coverage.
    void setCovered(bool covered);

signals:
    // isSeen() changed.
    void seenChanged(bool seen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowVisibility(QWindow* window);
    void setExposed(bool exposed);
    void follow(); // asks the display server for notices about the window's native id

    QPointer<QWindow> m_window;
    bool m_exposed = false;
    bool m_covered = false;
    quintptr m_followed = 0; // the native id notices are asked for, 0 none
};
