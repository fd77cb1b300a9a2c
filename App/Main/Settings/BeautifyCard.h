#pragma once
// The Capture tab's "Beautify" card: the switch that beautifies every
// screenshot, and an editor of the shared presets (choose the active one,
// duplicate it, delete it, rename it, pick its background, padding and
// corners). Edits go into the store every other user of it follows; a
// slider's drag is shown step by step and saved when it is let go, and a
// new name is saved 0.3 s after the last keystroke or when the field is left.

#include "Main/Settings/SettingControls.h"
#include "Platform/Clock.h"

#include <QComboBox>

class BackgroundSwatchGrid;
class PresetStore;
class QLineEdit;
class SoftButton;
struct BeautifyPreset;

class BeautifyCard : public SettingsCard {
    Q_OBJECT // found in the tab by findChild
public:
    explicit BeautifyCard(PresetStore& store, QWidget* parent = nullptr);
    ~BeautifyCard() override;

    QComboBox* presetMenu() const { return m_menu; }
    SoftButton* duplicateButton() const { return m_duplicate; }
    SoftButton* deleteButton() const { return m_delete; }
    QLineEdit* nameField() const { return m_name; }
    BackgroundSwatchGrid* swatches() const { return m_swatches; }
    SettingSlider* paddingSlider() const { return m_padding; }
    SettingSlider* cornerSlider() const { return m_corners; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* presetChooser();
    QWidget* nameAndStyle();
    SettingSlider* presetSlider(qint64 BeautifyPreset::*field, double maximum);
    void refresh();
    void rename(const QString& name);
    void saveName();

    PresetStore& m_store;
    QComboBox* m_menu = nullptr;
    SoftButton* m_duplicate = nullptr;
    SoftButton* m_delete = nullptr;
    QLineEdit* m_name = nullptr;
    BackgroundSwatchGrid* m_swatches = nullptr;
    SettingSlider* m_padding = nullptr;
    SettingSlider* m_corners = nullptr;
    TimerHandle m_nameSave;
    bool m_namePending = false;
    int m_columns = 0;
    int m_minColumn = 0; // a swatch column's least width
};
