#pragma once
// The recording control bar: a small capsule floating above every window on
// every desktop while a recording runs, with a status dot, the elapsed time,
// the audio level and four controls (pause or resume, restart, discard,
// stop). It never takes the keyboard, is dragged by its background, and its
// window is left out of the recording.

#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QScreen;
class RecorderHUDModel;
class ScreenRecorder;

// The audio level as a short bar on a faint track.
class LevelMeter final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 46;
    static constexpr int kHeight = 5;

    explicit LevelMeter(QWidget* parent = nullptr);
    // Moves to a new level (0…1) over 0.08 s.
    void setLevel(float level);
    void setWarning(bool warning);
    // Marks the meter off (a sound source failed; `why` names it) or on again.
    void setOff(bool off, const QString& why = {});
    float level() const { return m_target; }
    bool warning() const { return m_warning; }
    bool off() const { return m_off; }
    // Width of the bar for a level: at least 2 points, at most the track.
    static double barWidth(double level);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    float m_target = 0;
    double m_shown = 0;
    bool m_warning = false;
    bool m_off = false;
    QVariantAnimation m_animation;
};

// The capsule with its items; it fills the panel and hugs its content.
class RecorderHUDView final : public QWidget {
    Q_OBJECT
public:
    enum class Item { none, dot, time, meter, micWarning, divider, pauseResume, restart, discard, stop };

    RecorderHUDView(RecorderHUDModel* model, std::function<void()> restart, QWidget* parent = nullptr);

    // Where each item sits, in the view's coordinates (empty when not shown).
    QRect itemRect(Item item) const;
    QRect capsuleRect() const { return m_capsule; }
    Item itemAt(const QPoint& pos) const;
    QString tooltip(Item item) const;
    // The text in the time slot: "Paused" or the elapsed time.
    QString timeText() const;
    LevelMeter* meter() const { return m_meter; }
    // Places the items for the view's current size.
    void relayout();

signals:
    void capsuleChanged(const QRect& capsule);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void activate(Item item);

    // What the last paint showed.
    struct Shown {
        QString time;
        bool paused = false;
        bool micWarning = false;
        QStringList soundFailures;
        bool operator==(const Shown&) const = default;
    };

    QPointer<RecorderHUDModel> m_model;
    std::function<void()> m_restart;
    Shown m_shown;
    LevelMeter* m_meter = nullptr;
    QRect m_capsule;
    std::vector<std::pair<Item, QRect>> m_items;
    Item m_pressed = Item::none;
    std::optional<QPoint> m_dragOffset; // a drag that the window manager did not take
};

class RecorderHUDPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 52;
    static constexpr int kWidthWithAudio = 400;
    static constexpr int kWidthWithoutAudio = 330;

    // `areaRect`: the recorded area in points from the screen's top-left
    // corner, or none for a whole display. `restart` runs when the restart
    // control is clicked. The panel is placed but not shown.
    RecorderHUDPanel(ScreenRecorder* recorder, bool isGIF, QScreen* screen, std::optional<QRectF> areaRect,
                     std::function<void()> restart);
    ~RecorderHUDPanel() override;

    RecorderHUDModel* model() const { return m_model; }
    RecorderHUDView* view() const { return m_view; }

    // Shows the panel above everything without activating it; returns its
    // X window id.
    quint32 present();
    // Puts the panel next to the area (or near the bottom of the screen).
    void position(QScreen* screen, std::optional<QRectF> areaRect, QSize size);

    // Where a bar of `size` goes, in global top-left coordinates: centred
    // 48 points above the bottom of the visible frame without an area; 16
    // points below the area, or above it when that would come within 8
    // points of the visible frame's bottom, never closer than 8 points to
    // its top; horizontally centred on the area, kept 8 points inside the
    // visible frame's sides (the left side wins when both bind).
    static QPointF placement(const QRectF& visibleFrame, std::optional<QRectF> globalArea, QSizeF size);

private:
    void applyShape(const QRect& capsule);

    RecorderHUDModel* m_model = nullptr;
    RecorderHUDView* m_view = nullptr;
    bool m_translucent = false;
    QPointer<QScreen> m_screen;
};
