#pragma once
// The inspector's Pointer section: the drawn pointer's size and smoothing
// (only a studio recording has a pointer to draw; any other says how to get
// one) and the ripples drawn at clicks.

#include "Recording/VideoEditor/InspectorControls.h"

class VideoEditorModel;

class PointerSection : public InspectorSection {
    Q_OBJECT
public:
    explicit PointerSection(VideoEditorModel& model, QWidget* parent = nullptr);
    InspectorSlider* sizeSlider() const { return m_size; }
    InspectorSlider* smoothingSlider() const { return m_smoothing; }
    InspectorNote* studioNote() const { return m_note; }
    InspectorToggle* ripples() const { return m_ripples; }

private:
    void follow();

    VideoEditorModel& m_model;
    InspectorSlider* m_size;
    InspectorSlider* m_smoothing;
    InspectorNote* m_note;
    InspectorToggle* m_ripples;
};
