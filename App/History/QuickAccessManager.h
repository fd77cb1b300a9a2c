#pragma once
// The Quick Access stack: a small floating thumbnail panel per recent
// capture in the bottom-left corner of the main screen, the newest at the
// bottom with an accent border, older ones stacked above it. Panels go away
// when closed, swiped away, opened, or after the auto-dismiss time; when a
// new panel would not fit on the screen, the oldest go as if closed. The ten
// items closed last can be brought back one at a time. The stack floats
// above other applications' windows, but never covers a Framelux window the
// user is working in (the main window, an editor): while one has the
// keyboard the panels drop behind it. A panel that leaves while the pointer
// may still be clicking on the stack (within a double click's time of a
// press on it) leaves its gap until the clicking is over, so that a second
// click never lands on the panel that would slide under it. The second click
// of a double click acts on no panel. GUI thread only.

#include "History/QAItem.h"
#include "Platform/Clock.h"
#include "Settings/SettingEnums.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QAItemView;
class QuickAccessManager;

// The window of one Quick Access item.
class QAPanel final : public QWidget {
    Q_OBJECT
public:
    QAPanel(QAItem item, QuickAccessManager* manager);
    ~QAPanel() override;

    const QAItem& item() const { return m_item; }
    QAItemView* itemView() const { return m_view; }

    // (Re)starts the countdown after which the panel closes by itself.
    void scheduleAutoDismiss(double seconds);
    void cancelAutoDismiss() { m_dismissTask.cancel(); }
    bool autoDismissPending() const { return m_dismissTask.isActive(); }
    // Stops the countdown and closes the panel through its manager.
    void dismiss();

    // The panel size in points for an item at a size setting.
    static QSizeF sizeFor(const QAItem& item, QAOSize size);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QAItem m_item;
    TimerHandle m_dismissTask;
    QPointer<QuickAccessManager> m_manager;
    QAItemView* m_view = nullptr;
};

class QuickAccessManager final : public QObject {
    Q_OBJECT
public:
    static QuickAccessManager& shared();

    static constexpr int margin = 20; // from the left and bottom edges of the visible frame
    static constexpr int gap = 12;    // between two stacked panels
    static constexpr int maxRecentlyClosed = 10;

    // Shows a new panel for the item at the bottom of the stack and starts
    // its auto-dismiss countdown (qaoAutoDismiss seconds; below 1 never).
    void add(const QAItem& item);
    // A panel for a stored movie or GIF: a GIF shows its own first image, a
    // movie a frame made in the background.
    void addMedia(const QString& filePath, bool isGIF);
    // Fills the first video panel showing that file with a frame of it.
    void generateVideoThumbnail(const QString& filePath);
    // Places every panel: newest at the bottom-left corner, older ones above.
    void layout(bool animated);
    // Whether a gap is held open for a pointer still clicking on the stack.
    bool layoutHeld() const { return m_heldLayout.isActive(); }
    // Removes the panel from the stack and remembers its item.
    void close(QAPanel* panel);
    // Shows the item closed last again, or says there is nothing to restore.
    void restoreLastClosed();

    // Hides every panel (so a recording leaves them out) and shows them again.
    void orderOutAll();
    void orderInAll();

    // Oldest first, newest last.
    const QList<QAPanel*>& panels() const { return m_panels; }
    // The Framelux window the stack is behind now, if any.
    QWidget* behind() const { return m_behind; }
    // Newest first.
    const QList<QAItem>& recentlyClosed() const { return m_recentlyClosed; }

signals:
    void stackChanged();

private:
    QuickAccessManager();
    // Follows which window has the keyboard: one of the user's Framelux
    // work windows puts the stack behind it, another application above.
    void followFocus(QWindow* focused);
    void setBehind(QWidget* work);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tells the window manager the panel's layer as it should be now.
    void applyLayer(QAPanel* panel);
    // Drops the panel from the stack into the restore list.
    void leaveStack(QAPanel* panel);
    // Closes the oldest panels until the stack fits the screen's height.
    void makeRoom();
    // Closes the gaps, or holds them open until a double click's time has
    // passed since the last press on the stack.
    void closeGaps();
    QList<QAPanel*> m_panels;
    QList<QAItem> m_recentlyClosed;
    QPointer<QWidget> m_behind;
    bool m_stackBehind = false; // the layer the panels were last given
    qint64 m_lastPressMs = -1;  // monotonic time of the last press on a panel
    TimerHandle m_heldLayout;
};
