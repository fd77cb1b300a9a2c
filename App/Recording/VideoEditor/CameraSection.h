#pragma once
// The inspector's camera bubble section: shown or hidden from its header
// switch; where it stands (as recorded, or pinned to a corner on the
// position pad); its size, shape and background blur. Every control writes
// one field of the model's studio look.

#include "Main/Settings/Binding.h"
#include "Main/ThemeButtons.h"
#include "Recording/Studio/StudioStyle.h"
#include "Recording/VideoEditor/InspectorControls.h"

#include <QWidget>
#include <array>

class SegmentedControl;
class VideoEditorModel;

// The display name of a corner ("As recorded", "Top left", ...).
QString webcamCornerLabel(WebcamCorner corner);

// A small picture of the frame (116 × 74) with a button in each corner: a
// 22-point dot in a 36 × 36 square that takes the click, its tooltip and
// accessible name the corner's label.
class PositionPad : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{116, 74};
    static constexpr int kHit = 36;
    explicit PositionPad(Binding<WebcamCorner> selection, QWidget* parent = nullptr);
    QAbstractButton* dot(WebcamCorner corner) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<QAbstractButton*, 4> m_dots{};
};

// "As recorded": the record symbol over its label, highlighted while the
// bubble stays where it was recorded.
class AsRecordedButton : public ThemeButton {
    Q_OBJECT
public:
    explicit AsRecordedButton(Binding<WebcamCorner> selection, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {90, 74}; }
    bool isHighlighted() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Binding<WebcamCorner> m_selection;
};

class CameraSection : public InspectorSection {
    Q_OBJECT
public:
    explicit CameraSection(VideoEditorModel& model, QWidget* parent = nullptr);
    InspectorSwitch* visibleSwitch() const { return m_visible; }
    PositionPad* pad() const { return m_pad; }
    AsRecordedButton* asRecorded() const { return m_asRecorded; }
    InspectorSlider* sizeSlider() const { return m_size; }
    SegmentedControl* shapePicker() const { return m_shape; }
    InspectorToggle* blurToggle() const { return m_blur; }
    QWidget* hiddenText() const { return m_hiddenText; }

private:
    void follow();

    VideoEditorModel& m_model;
    InspectorSwitch* m_visible;
    QList<QWidget*> m_shownRows;
    PositionPad* m_pad;
    AsRecordedButton* m_asRecorded;
    InspectorSlider* m_size;
    SegmentedControl* m_shape;
    InspectorToggle* m_blur;
    QWidget* m_hiddenText;
};
