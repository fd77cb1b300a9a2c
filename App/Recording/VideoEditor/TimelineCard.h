#pragma once
// The card under the editor's stage: the trim range as text and a
// two-thumb slider that edits it, moving the player to the frame under the
// dragged thumb; a track of zoom marks while zoom is on and one of caption
// marks while there are captions. A click on a mark moves the player to
// it; Alt+click on a zoom mark, or "Remove Zoom" in its menu, removes it.
// The card follows every change the model publishes.

#include "Main/Settings/Binding.h"

#include <QColor>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "Main/ThemeViews.h"
#include "Recording/Timeline/RecordingTimeline.h"
#include "Recording/Timeline/ZoomTrack.h"

class VideoEditorModel;

// Moves the model's player to exactly `seconds`, without waiting for it.
void seekExactly(VideoEditorModel& model, double seconds);

// The time scale of the card's tracks: the duration, or 0.01 when that is
// 0.01 or less (or not a number).
double timelineScale(double duration);

// The slider: a 26-high track 8 high, the selected range in the brand
// gradient, and two white 12 × 22 thumbs centred on their values. Only the
// thumbs take the pointer; a press on one already sets its value from where
// the pointer is. The time axis runs from kInset to width() − kInset, so
// the thumbs at either end are drawn whole.
class TrimRangeSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInset = 6;
    static constexpr double kMinGap = 0.1;
    enum class Thumb { start, end };

    TrimRangeSlider(Binding<double> start, Binding<double> end, std::function<double()> duration,
                    std::function<void(double)> onScrub, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {200, 26}; }
    QSize minimumSizeHint() const override { return {2 * kInset + 1, 26}; }

    // The axis width (at least 1) and where a time lies on it.
    double axisWidth() const;
    double xFor(double time) const;
    QRectF thumbRect(Thumb thumb) const;
    QRectF rangeRect() const;
    // The value a drag of `thumb` to x sets: from the bounds the current
    // values give, the upper one winning when they cross, then kept within
    // 0 and the duration.
    double dragValue(Thumb thumb, double x) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void drag(double x);
    void followValues();

    Binding<double> m_start, m_end;
    std::function<double()> m_duration;
    std::function<void(double)> m_onScrub;
    std::optional<Thumb> m_dragging;
    std::array<double, 3> m_seen{};
};

// One mark of a strip, where it lies in the strip.
struct TimelineMark {
    QRectF rect;
    int index = 0; // into the keyframes or caption lines
};

// The common drawing of the zoom and caption strips: a faint rounded
// background and one mark per item, at w·t/d across.
class TimelineStrip : public QWidget {
    Q_OBJECT
public:
    explicit TimelineStrip(VideoEditorModel& model, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {200, 20}; }
    QSize minimumSizeHint() const override { return {1, 20}; }
    // The marks in drawing order (later ones on top), clipped to the strip;
    // marks wholly outside it, or of times that are not numbers, are left out.
    // Laid out once for the items and the strip's size, not on every paint:
    // the strip is painted with its window, and may hold a great many items.
    const std::vector<TimelineMark>& marks() const;
    // The topmost mark under a point.
    std::optional<int> markAt(QPointF point) const;
    virtual QString toolTipOf(int index) const = 0;

protected:
    virtual int itemCount() const = 0;
    // The unclipped geometry of one item on an axis of width w and scale d.
    virtual std::optional<QRectF> itemRect(int index, double w, double d) const = 0;
    virtual void paintMark(QPainter& painter, const TimelineMark& mark) const = 0;
    virtual void activate(int index) = 0;
    // Whether what the marks show changed since the last call.
    virtual bool itemsChanged() = 0;

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    VideoEditorModel& m_model;
    std::optional<int> m_pressed;
    double m_seenDuration = 0;

private:
    mutable std::vector<TimelineMark> m_marks;
    mutable std::vector<TimelineMark> m_runs; // overlapping marks as one, when there are more marks than pixels
    mutable std::optional<QSize> m_marksSize; // the size m_marks were laid out for; none: out of date
};

// One mark per zoom move, from its start over its zoom-in and hold (at
// least 6 wide), its level on it when wider than 34.
class ZoomStrip : public TimelineStrip {
    Q_OBJECT
public:
    static constexpr double kMinWidth = 6;
    static constexpr double kLabelWidth = 34;
    explicit ZoomStrip(VideoEditorModel& model, QWidget* parent = nullptr);
    QString toolTipOf(int index) const override;
    static QString levelText(double level);

protected:
    int itemCount() const override;
    std::optional<QRectF> itemRect(int index, double w, double d) const override;
    void paintMark(QPainter& painter, const TimelineMark& mark) const override;
    void activate(int index) override;
    bool itemsChanged() override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::vector<ZoomKeyframe> m_seen;
};

// One mark per caption line, from its start to its end less 1 (at least 4
// wide); its tooltip is the line's text.
class CaptionStrip : public TimelineStrip {
    Q_OBJECT
public:
    static constexpr double kMinWidth = 4;
    explicit CaptionStrip(VideoEditorModel& model, QWidget* parent = nullptr);
    QString toolTipOf(int index) const override;

protected:
    int itemCount() const override;
    std::optional<QRectF> itemRect(int index, double w, double d) const override;
    void paintMark(QPainter& painter, const TimelineMark& mark) const override;
    void activate(int index) override;
    bool itemsChanged() override;

private:
    quint64 m_seen = 0; // the model's captionsRevision() painted
};

// A labelled track: the symbol (10 semibold, in `color`, 16 wide), 8 of
// room, and the content 20 high.
class TrackRow : public QWidget {
    Q_OBJECT
public:
    TrackRow(const QString& symbol, const QColor& color, QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_color;
    QWidget* m_content;
};

// The header: "Trim" with its symbol, and at the right the range text and
// the length chip.
class TrimHeader : public QWidget {
    Q_OBJECT
public:
    explicit TrimHeader(VideoEditorModel& model, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {300, 20}; }
    QString rangeText() const;
    QString lengthText() const;
    QRectF chipRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VideoEditorModel& m_model;
    std::pair<double, double> m_seen;
};

class TimelineCard : public GlassCard {
    Q_OBJECT
public:
    explicit TimelineCard(VideoEditorModel& model, QWidget* parent = nullptr);
    TrimHeader* header() const { return m_header; }
    TrimRangeSlider* slider() const { return m_slider; }
    TrackRow* zoomRow() const { return m_zoomRow; }
    TrackRow* captionRow() const { return m_captionRow; }
    ZoomStrip* zoomStrip() const;
    CaptionStrip* captionStrip() const;

private:
    void follow();

    VideoEditorModel& m_model;
    TrimHeader* m_header;
    TrimRangeSlider* m_slider;
    TrackRow* m_zoomRow;
    TrackRow* m_captionRow;
};
