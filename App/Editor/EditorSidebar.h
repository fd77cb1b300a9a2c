#pragma once
// The inspector column at the right of an editor window: the style that the
// next annotation gets (and the selected annotation's, in the same gesture),
// the colour and palette, the privacy scan, and the background, cut-out and
// presets of the document.
//
// Every control reads and writes the window's EditorModel; the column keeps
// no state of its own beyond the open save-preset popover. Its sections are
// built once; the model's change signal updates what they show and which of
// them are visible (sections are shown and hidden, never rebuilt, so a
// change costs the canvas no frame).
//
// Sections, top to bottom: Color, Size, Object, Text, Emoji, Highlighter,
// Crop ratio, Numbering, Blur style, Privacy, a divider, then the window
// block, Background, the padding and corner sliders, a divider, Presets.

#include "Editor/EditorModel.h"

#include <QScrollArea>
#include <array>
#include <memory>
#include <optional>

class PresetStore;
class SidebarColorSection;
class SidebarStyleSections;
class SidebarPrivacySection;
class SidebarBackgroundSections;

class EditorSidebar : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kWidth = 252;
    static constexpr int kMargin = 14;
    // The width of what a section holds, inside the margins.
    static constexpr int kContentWidth = kWidth - 2 * kMargin;
    static constexpr int kSectionSpacing = 16;

    EditorSidebar(std::shared_ptr<EditorModel> model, PresetStore& presets, QWidget* parent = nullptr);
    ~EditorSidebar() override;

    EditorModel& model() const { return *m_model; }

    // Which of the sections that depend on the tool are shown: Text, Emoji,
    // Highlighter and Blur style for their tool, or for a selected
    // annotation of their kind; Crop ratio for the crop tool only.
    struct Visibility {
        bool text = false;
        bool emoji = false;
        bool highlighter = false;
        bool cropRatio = false;
        bool blurStyle = false;
        bool operator==(const Visibility&) const = default;
    };
    static Visibility visibility(EditorTool tool, std::optional<EditorTool> selectedKind);

    // The size options' line widths ("S", "M", "L", "XL"); the font size
    // set with each is seven times the width.
    static constexpr std::array<double, 4> kSizeWidths{2, 4, 6, 10};
    // The option shown for a line width: the width truncated toward zero,
    // then the nearest option, the earlier one on a tie. Widths that are
    // not finite numbers count as the nearest end (NaN as "S").
    static int sizeOption(double lineWidth);

    // The sections, by their title ("Color", "Text", "Privacy", ...), for
    // tests and the screenshots.
    QWidget* section(const QString& title) const;
    SidebarColorSection* colorSection() const { return m_color; }
    SidebarStyleSections* styleSections() const { return m_style; }
    SidebarPrivacySection* privacySection() const { return m_privacy; }
    SidebarBackgroundSections* backgroundSections() const { return m_background; }

private:
    void updateVisibility();

    std::shared_ptr<EditorModel> m_model;
    SidebarColorSection* m_color = nullptr;
    SidebarStyleSections* m_style = nullptr;
    SidebarPrivacySection* m_privacy = nullptr;
    SidebarBackgroundSections* m_background = nullptr;
};
