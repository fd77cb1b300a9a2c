#pragma once
// The inspector's annotation style sections: Size, Object, Text, Emoji,
// Highlighter, Crop ratio, Numbering and Blur style. Each control shows the
// selected annotation's value where it has one (the model's default
// otherwise) and, when used, sets the default and then the selected
// annotation through EditorModel::updateSelected.

#include "Editor/EditorModel.h"
#include "Editor/EditorSidebar.h"

#include <QStringList>
#include <QWidget>
#include <memory>

class LabeledSlider;
class NumberRow;
class QCheckBox;
class QComboBox;
class QToolButton;
class SegmentedControl;

class SidebarStyleSections : public QWidget {
    Q_OBJECT
public:
    // The emoji the palette offers, in order (the first is the default).
    static const QStringList& emojiPalette();

    SidebarStyleSections(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);

    void setVisibility(const EditorSidebar::Visibility& visibility);

    // The sections by title, and their controls (tests drive them).
    QWidget* section(const QString& title) const;
    SegmentedControl* sizePicker() const { return m_size; }
    LabeledSlider* opacitySlider() const { return m_opacity; }
    QComboBox* fontPicker() const { return m_font; }
    SegmentedControl* textStylePicker() const { return m_textStyle; }
    QToolButton* emojiButton(int index) const { return m_emojiButtons.value(index); }
    NumberRow* nextCounterRow() const { return m_nextCounter; }

private:
    QWidget* addSection(const QString& title);
    void refresh(EditorModel::Property property);
    void refreshAll();

    std::shared_ptr<EditorModel> m_model;
    QList<QWidget*> m_sections;
    SegmentedControl* m_size = nullptr;
    LabeledSlider* m_opacity = nullptr;
    QCheckBox* m_shadow = nullptr;
    QComboBox* m_font = nullptr;
    SegmentedControl* m_textStyle = nullptr;
    QList<QToolButton*> m_emojiButtons;
    QCheckBox* m_snap = nullptr;
    SegmentedControl* m_cropAspect = nullptr;
    NumberRow* m_nextCounter = nullptr;
    NumberRow* m_nextStep = nullptr;
    SegmentedControl* m_blurStyle = nullptr;
};
