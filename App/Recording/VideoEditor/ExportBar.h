#pragma once
// The foot of the inspector column: the export size and codec, the "GIF"
// and "Export Video" buttons (Ctrl+E anywhere in the window), a spinner
// while an export runs, and the sizes of the movie and of the last export.
// On the material fill, under a hairline.

#include <QWidget>

class GlowButton;
class QComboBox;
class QShortcut;
class SoftButton;
class Spinner;
class ThemeText;
class VideoEditorModel;

class ExportBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 14;
    static constexpr int kRowSpacing = 10;
    static constexpr int kItemSpacing = 8;

    explicit ExportBar(VideoEditorModel& model, QWidget* parent = nullptr);

    QComboBox* sizePicker() const { return m_size; }
    QComboBox* codecPicker() const { return m_codec; }
    QWidget* actionRow() const { return m_actions; }
    SoftButton* gifButton() const { return m_gif; }
    GlowButton* exportButton() const { return m_export; }
    Spinner* spinner() const { return m_spinner; }
    QShortcut* exportShortcut() const { return m_shortcut; }
    // "Source 12.3 MB", then "· exported 1.5 MB" after an export.
    QString sizeLine() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    VideoEditorModel& m_model;
    QComboBox* m_size;
    QComboBox* m_codec;
    QWidget* m_actions;
    SoftButton* m_gif;
    Spinner* m_spinner;
    QWidget* m_exportSpot;
    GlowButton* m_export;
    QShortcut* m_shortcut;
    ThemeText* m_source;
    ThemeText* m_exported;
};
