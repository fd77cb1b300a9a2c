#pragma once
// The lower part of the inspector: the window block (for window captures
// and cut-outs: which backdrop, and the shadow), the Background section
// (the cut-out button and the swatch grid), the padding and corner sliders,
// and the Presets section (chips that apply a saved look, and a popover
// that saves the current one).
//
// Swatches, window chips and sliders write the model directly and record no
// undo step; applying a preset, taking a picture and a cut-out record one
// each (the model's operations).

#include "Editor/BackgroundStyle.h"
#include "Editor/EditorModel.h"

#include <QAbstractButton>
#include <QFrame>
#include <QWidget>
#include <memory>

class ChipButton;
class LabeledSlider;
class PresetStore;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTimer;

// One background style as a 34-point rounded swatch: its gradient (or the
// empty look of None), the glass layer and glyph for glass styles, and a
// ring in the accent colour while selected.
class SwatchView : public QWidget {
    Q_OBJECT
public:
    SwatchView(BackgroundStyle style, bool selected, QWidget* parent = nullptr);
    BackgroundStyle style() const { return m_style; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BackgroundStyle m_style;
    bool m_selected;
};

// The fifteen styles that need no picture, None first and Tarnwick Glass
// last, each a swatch over its name; a click anywhere in a cell chooses it.
class BackgroundSwatchGrid : public QWidget {
    Q_OBJECT
public:
    explicit BackgroundSwatchGrid(QWidget* parent = nullptr);
    // Marks the swatch of the style (none for desktop and customImage).
    void setSelection(BackgroundStyle style);
    // Lays the cells out again in this many equal columns (a grid wider
    // than the inspector's fits more of them).
    void setColumns(int columns);
    // The cell of a style (tests click it).
    QAbstractButton* cell(BackgroundStyle style) const;
    SwatchView* swatch(BackgroundStyle style) const;

signals:
    void chosen(BackgroundStyle style);

private:
    QList<QAbstractButton*> m_cells;
    QList<SwatchView*> m_swatches;
};

// A saved preset: a small square of its style's colours and its name.
class PresetChip : public QAbstractButton {
    Q_OBJECT
public:
    PresetChip(const BeautifyPreset& preset, QWidget* parent = nullptr);
    const BeautifyPreset& preset() const { return m_preset; }
    // The colours of the chip's square: those of the preset's style (an
    // unknown id counts as Tarnwick Glass); none for styles without colours.
    static QList<QColor> colors(const BeautifyPreset& preset);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BeautifyPreset m_preset;
};

class SidebarBackgroundSections : public QWidget {
    Q_OBJECT
public:
    SidebarBackgroundSections(std::shared_ptr<EditorModel> model, PresetStore& presets, QWidget* parent = nullptr);

    // The swatch rule: the style; padding 0 becomes 64 (and corners 0 then
    // become 14) for any style but None.
    static void chooseSwatch(EditorModel& model, BackgroundStyle style);
    // The window chip rule: the style; padding 0 becomes 64 for any style
    // but None; corners stay.
    static void chooseWindowBackground(EditorModel& model, BackgroundStyle style);

    QWidget* windowBlock() const { return m_windowBlock; }
    QLabel* windowTitle() const { return m_windowTitle; }
    ChipButton* desktopChip() const { return m_desktop; }
    ChipButton* transparentChip() const { return m_transparent; }
    ChipButton* imageChip() const { return m_image; }
    QCheckBox* shadowSwitch() const { return m_shadow; }
    QLabel* windowHint() const { return m_hint; }
    QPushButton* cutOutButton() const { return m_cutOut; }
    BackgroundSwatchGrid* swatchGrid() const { return m_swatches; }
    LabeledSlider* paddingSlider() const { return m_padding; }
    LabeledSlider* cornerSlider() const { return m_corners; }
    QToolButton* savePresetButton() const { return m_addPreset; }
    // The save popover (shown while the user names a preset).
    QFrame* savePopover() const { return m_popover; }
    QLineEdit* presetNameField() const { return m_presetName; }
    QPushButton* savePresetConfirm() const { return m_confirm; }
    QList<PresetChip*> presetChips() const;

private:
    QWidget* buildWindowBlock();
    QWidget* buildBackground();
    QWidget* buildSliders();
    QWidget* buildPresets();
    void rebuildPresetChips();
    void refresh(EditorModel::Property property);
    void refreshWindowBlock();
    void refreshCutOut();

    std::shared_ptr<EditorModel> m_model;
    PresetStore& m_store;
    QWidget* m_windowBlock = nullptr;
    QLabel* m_windowTitle = nullptr;
    ChipButton* m_desktop = nullptr;
    ChipButton* m_transparent = nullptr;
    ChipButton* m_image = nullptr;
    QCheckBox* m_shadow = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_cutOut = nullptr;
    QTimer* m_cutOutSpin = nullptr;
    BackgroundSwatchGrid* m_swatches = nullptr;
    LabeledSlider* m_padding = nullptr;
    LabeledSlider* m_corners = nullptr;
    QToolButton* m_addPreset = nullptr;
    QFrame* m_popover = nullptr;
    QLineEdit* m_presetName = nullptr;
    QPushButton* m_confirm = nullptr;
    QWidget* m_presetGrid = nullptr;
};
