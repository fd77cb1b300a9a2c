#pragma once
// The inspector's last section: the sound of an export. Mute (which also
// silences the player), the volume up to twice as loud, and a mono mix;
// the last two rest, dimmed and keeping their values, while muted.

#include "Recording/VideoEditor/InspectorControls.h"

class VideoEditorModel;

class AudioSection : public InspectorSection {
    Q_OBJECT
public:
    explicit AudioSection(VideoEditorModel& model, QWidget* parent = nullptr);
    InspectorToggle* muteRow() const { return m_mute; }
    InspectorSlider* volumeRow() const { return m_volume; }
    InspectorToggle* monoRow() const { return m_mono; }

private:
    void follow();

    VideoEditorModel& m_model;
    InspectorToggle* m_mute;
    InspectorSlider* m_volume;
    InspectorToggle* m_mono;
};
