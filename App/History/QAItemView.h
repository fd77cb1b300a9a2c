#pragma once
// What one Quick Access panel shows: the thumbnail, a bar of buttons while
// the pointer is over it, keyboard shortcuts while the pointer is over it,
// dragging the file out, swiping the panel away, a context menu, and the
// actions on the item.

#include "History/QAItem.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class GlobalKeyMonitor;
class QAPanel;
class QMenu;
class QToolButton;

class QAItemView final : public QWidget {
    Q_OBJECT
public:
    QAItemView(QAItem item, QAPanel* panel);
    ~QAItemView() override;

    static constexpr int barHeight = 36;
    static constexpr double swipeThreshold = 60;

    // The picture shown (the thumbnail, or a video frame that arrived later).
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    // The newest panel carries the accent border, the others a faint one.
    void setAccent(bool accent);
    bool hasAccent() const { return m_accent; }
    bool buttonBarVisible() const;
    QWidget* buttonBar() const { return m_bar; }
    QList<QToolButton*> buttons() const;
    bool keyMonitorInstalled() const { return m_keyMonitorInstalled; }

    // A Ctrl-key shortcut (letter in lower case); true when acted on.
    bool handleShortcut(QChar key, Qt::KeyboardModifiers modifiers);
    QMenu* buildMenu();

    // The item's actions.
    void annotate();
    void editVideo();
    void beautifyItem();
    void extractText();
    void copyText();
    void copyItem();
    void saveItem();
    void pinItem();
    void revealItem();
    void closeItem();
    void airDropItem();
    void shareItem();
    void openItem();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildButtons();
    void fadeBar(bool in);
    void installKeyMonitor();
    void removeKeyMonitor();
    void swipeAway(bool toLeft);

    QAItem m_item;
    QPointer<QAPanel> m_panel;
    QImage m_image;
    QWidget* m_bar = nullptr;
    bool m_accent = true;
    std::optional<QPoint> m_mouseDownLocation;
    bool m_didDrag = false;
    bool m_keyMonitorInstalled = false;
    std::unique_ptr<GlobalKeyMonitor> m_globalKeyMonitor;
    double m_swipeOffset = 0;
};
