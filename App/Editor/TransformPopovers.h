#pragma once
// The resize and expand-canvas popovers of the editor toolbar's transform
// menu. Each acts on the window's model through one operation and closes.

#include "Editor/CanvasFill.h"
#include "Editor/PopoverControls.h"

#include <array>
#include <memory>

class EditorModel;
class QLabel;
class QPushButton;

// Scales the document to a new pixel width, keeping the aspect ratio.
class ResizePopover : public ToolbarPopover {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 20;
    static constexpr int kPresets[] = {25, 50, 75, 200};

    ResizePopover(std::shared_ptr<EditorModel> model, QWidget* parent);

    // The target width in pixels (the image's width each time it is shown).
    double width() const { return m_width; }
    void setWidth(double width);
    // The image's height at that width, truncated; 0 without an image. In
    // floating point, so no width makes it overflow.
    double previewHeight() const;
    // The image's width × percent / 100, truncated.
    double presetWidth(int percent) const;
    // Resizes (the model refuses what it cannot do) and closes.
    void apply();

    NumberField* widthField() const { return m_field; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* presetButton(int percent) const;
    QLabel* previewLabel() const { return m_preview; }
    QLabel* currentLabel() const { return m_current; }

protected:
    void aboutToPresent() override;

private:
    void refresh();

    std::shared_ptr<EditorModel> m_model;
    double m_width = 0;
    QLabel* m_current;
    NumberField* m_field;
    QLabel* m_preview;
    QList<QPushButton*> m_presets;
    QPushButton* m_apply;
};

// Adds margins around the image, the same on every side or one per side,
// filled with a CanvasFill.
class ExpandCanvasPopover : public ToolbarPopover {
    Q_OBJECT
public:
    ExpandCanvasPopover(std::shared_ptr<EditorModel> model, QWidget* parent);

    bool uniform() const;
    // Top, left, bottom, right as they will be applied.
    std::array<double, 4> margins() const;
    CanvasFill fill() const;
    // Expands (the model refuses what it cannot do) and closes.
    void expand();

    SegmentedControl* sidesPicker() const { return m_sides; }
    SegmentedControl* fillPicker() const { return m_fill; }
    NumberField* allField() const { return m_all; }
    // Top, left, bottom, right.
    NumberField* sideField(int side) const { return m_side[side]; }
    QPushButton* expandButton() const { return m_expand; }

private:
    std::shared_ptr<EditorModel> m_model;
    SegmentedControl* m_sides;
    QWidget* m_uniformRow;
    QWidget* m_perSideRows;
    NumberField* m_all;
    NumberField* m_side[4];
    SegmentedControl* m_fill;
    QPushButton* m_expand;
};

namespace PopoverFields {
// A labelled amount: the label at 11 points in a 52-point column, a 62-point
// number field and "px" at 10 points in the secondary colour, 6 points apart.
QWidget* amountRow(const QString& label, NumberField* field, QWidget* parent);
// "Fill" beside a picker of the CanvasFill labels.
QWidget* fillRow(SegmentedControl* picker, QWidget* parent);
SegmentedControl* fillPicker(QWidget* parent);
} // namespace PopoverFields
