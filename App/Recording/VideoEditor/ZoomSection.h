#pragma once
// The inspector's Zoom section: the automatic zoom on or off (its header
// switch), following the pointer while zoomed, the level and hold of the
// moves (each change makes the moves again from the clicks), a move added
// by hand at the playhead, the moves made again, their count, and why
// there are none when the track is empty.

#include "Recording/VideoEditor/InspectorControls.h"

class SoftButton;
class VideoEditorModel;

class ZoomSection : public InspectorSection {
    Q_OBJECT
public:
    explicit ZoomSection(VideoEditorModel& model, QWidget* parent = nullptr);
    // "No moves", "1 move", "N moves".
    static QString moveCount(qsizetype moves);
    // Why the track is empty, from what the recording tells.
    static QString emptyNote(bool hasClicks, bool hasTimeline, bool clicksTracked);

    InspectorSwitch* enabledSwitch() const { return m_enabled; }
    QWidget* offText() const { return m_offText; }
    InspectorToggle* followPointer() const { return m_follow; }
    InspectorSlider* level() const { return m_level; }
    InspectorSlider* hold() const { return m_hold; }
    SoftButton* addButton() const { return m_add; }
    SoftButton* rebuildButton() const { return m_rebuild; }
    ThemeText* countText() const { return m_count; }
    InspectorNote* note() const { return m_note; }

private:
    void follow();

    VideoEditorModel& m_model;
    InspectorSwitch* m_enabled;
    ThemeText* m_offText;
    InspectorToggle* m_follow;
    InspectorSlider* m_level;
    InspectorSlider* m_hold;
    QWidget* m_buttons;
    SoftButton* m_add;
    SoftButton* m_rebuild;
    ThemeText* m_count;
    InspectorNote* m_note;
};
