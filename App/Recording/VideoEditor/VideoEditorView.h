#pragma once
// The whole content of a video editor window, over the animated backdrop:
// a left column with the stage above the timeline card, and a right column
// of fixed width for the inspector. The stage takes every bit of room the
// window gains or loses; the timeline card keeps its height and the
// inspector its width. Both columns' contents are slots their owners fill.

#include <QWidget>

class AuroraBackdrop;
class VideoEditorModel;
class VideoStage;

class VideoEditorView : public QWidget {
public:
    static constexpr int kInspectorWidth = 330;
    static constexpr int kColumnSpacing = 12;
    static constexpr QSize kMinimumSize{900, 600};

    explicit VideoEditorView(VideoEditorModel& model, QWidget* parent = nullptr);

    VideoStage* stage() const { return m_stage; }
    // The slot below the stage (at its content's height) and the one on the
    // right (kInspectorWidth wide, full height).
    QWidget* timelineSlot() const { return m_timelineSlot; }
    QWidget* inspectorSlot() const { return m_inspectorSlot; }
    // Puts `content` in a slot in place of what it held; the slot owns it.
    void setTimelineCard(QWidget* content);
    void setInspector(QWidget* content);

    // The editor's time readout, "m:ss.t", truncated: minutes are not capped,
    // and a negative or non-finite time reads "0:00.0".
    static QString timeString(double seconds);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AuroraBackdrop* m_backdrop;
    VideoStage* m_stage;
    QWidget* m_timelineSlot;
    QWidget* m_inspectorSlot;
};
