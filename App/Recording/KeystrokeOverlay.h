#pragma once
// A small dark caption near the bottom of the recorded screen showing the
// last three key presses while a recording runs, fading out (a quarter of
// a second) 1.5 s after the last. Typed text never shows: X11 cannot tell a password field from any
// other, so a press shows only with Ctrl, Alt or Super held, or for a key
// that types no character (Esc, Return, Tab, arrows, F-keys, ...).
// Nothing about keys is logged or stored.

#include <QPointer>
#include <QPropertyAnimation>
#include <QRectF>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

class GlobalKeyMonitor;
class QLabel;
class QWidget;

class KeystrokeOverlay {
public:
    static constexpr int kMaxEntries = 3;
    static constexpr int kFadeAfterMs = 1500;
    static constexpr int kFadeMs = 250;

    // `screen`: the recorded display's frame in global points.
    explicit KeystrokeOverlay(QRectF screen);
    ~KeystrokeOverlay();
    void start();
    void stop();

    // The caption of one press ("Ctrl+S"), or none for a press that is
    // never shown. `modifiers` are Qt's Control, Shift, Alt and Meta bits.
    static std::optional<QString> describe(quint32 keysym, Qt::KeyboardModifiers modifiers);
    // Shows one more entry (the monitor calls this).
    void push(const QString& text);

    QStringList recent() const { return m_recent; }
    QWidget* panel() const;

private:
    void layout();
    void stopFading();

    QRectF m_screen;
    std::unique_ptr<QWidget> m_panel;
    QLabel* m_label = nullptr;
    std::unique_ptr<GlobalKeyMonitor> m_monitor;
    QStringList m_recent;
    QTimer m_fade;
    QPointer<QPropertyAnimation> m_fadeOut; // while the caption fades
};
