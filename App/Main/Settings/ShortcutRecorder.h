#pragma once
// The control that edits one action's global shortcut: a pill showing the
// shortcut as key caps which, clicked, records a new one from the keyboard,
// and beside it the small buttons that remove the shortcut or bring back the
// default. Every change goes through HotkeyBindings.
//
// While recording, our own global shortcuts are suspended and the pill's
// window holds an active grab of the whole keyboard, so combinations that
// other programs or the window manager hold passively reach the pill too.
// Because that grab holds every key of the desktop, a recording also ends
// after 20 s without a key, and whenever the app loses the focus, the pill
// is hidden or another recorder starts.

#include "Hotkeys/Hotkey.h"
#include "Main/Motion.h"
#include "Main/ThemeButtons.h"

#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class QKeyEvent;
class TimerHandle;

// One large key cap: 12 pt semibold text, side padding only for names longer
// than one character, at least 22 × 22 points.
namespace KeyCapLarge {
QSizeF size(const QString& text);
void paint(QPainter& painter, const QRectF& rect, const QString& text, bool dark);
} // namespace KeyCapLarge

class ShortcutPill;

class ShortcutRecorder : public QWidget {
public:
    explicit ShortcutRecorder(HotkeyAction action, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    HotkeyAction action() const { return m_action; }
    bool isRecording() const;
    // What the pill shows now: key caps, or else a text.
    QStringList caps() const;
    QString text() const;
    // The refusal shown while recording, if any.
    std::optional<QString> hint() const { return m_hint; }
    int shakes() const { return m_shakes; }
    // The pill's horizontal offset of the shake now, in points.
    double shakeOffset() const;

    ShortcutPill* pill() const { return m_pill; }
    QAbstractButton* removeButton() const { return m_remove; }
    QAbstractButton* restoreButton() const { return m_restore; }

    // A click on the pill: starts recording, or cancels it.
    void click();
    // How long a recording waits for a key before giving up.
    static constexpr qint64 idleTimeoutMs = 20000;

protected:
    bool event(QEvent* event) override;
    // While listening: no shortcut of our own windows fires (Ctrl+F is a
    // combination like any other here).
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class ShortcutPill;
    void start();
    // Ends listening; with `ending`, also ends the shared recording (the
    // hot keys are registered again).
    void stop(bool ending);
    void handle(const QKeyEvent& event);
    void followModifiers(const QKeyEvent& event);
    void refuse();
    void armIdleTimer();
    void refresh();
    static void announce(std::optional<HotkeyAction> displaced, const Hotkey& hotkey);

    HotkeyAction m_action;
    bool m_listening = false; // holding the keyboard grab
    QStringList m_held;
    std::optional<QString> m_hint;
    int m_shakes = 0;
    std::unique_ptr<TimerHandle> m_idle;
    ShortcutPill* m_pill;
    QAbstractButton* m_remove;
    QAbstractButton* m_restore;
};

// The pill itself: paints the shortcut, the held keys or the prompt, and
// shakes when a combination is refused.
class ShortcutPill : public ThemeButton {
public:
    explicit ShortcutPill(ShortcutRecorder* recorder);
    QSize sizeHint() const override;
    void recordingChanged(bool recording);
    void heldChanged();
    void shake(int shakes);
    double shakeOffset() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool isAnimating() const override;

private:
    ShortcutRecorder* m_recorder;
    SpringValue m_look;   // 0 idle, 1 recording
    SpringValue m_caps;   // the held caps growing in
    EasedValue m_travel;  // the shake's travel
};
