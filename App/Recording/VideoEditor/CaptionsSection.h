#pragma once
// The inspector's Captions section. Without caption lines: the language
// of the recognition, "Transcribe" ("Listening…" with a spinner while it
// runs) and a note that the audio stays on this computer. With lines: the
// button that opens the caption editor with the line count, whether the
// captions are drawn into the video and how (position, look, colour, text
// size), "Save SRT…", "Copy Text" and transcribing again. It holds no
// caption logic: every control writes one value of the model or calls one
// of its caption operations.

#include "Main/ThemeButtons.h"
#include "Recording/Studio/StudioStyle.h"
#include "Recording/VideoEditor/InspectorControls.h"

#include <QList>
#include <QStringList>

class QComboBox;
class SegmentedControl;
class Spinner;
class VideoEditorModel;

// One colour of the caption text: a 20-point circle of the colour with a
// ring inside its edge, sky blue and 2.5 points wide while chosen, else the
// foreground at 25%, 1 point wide. Shrinks and fades a little while pressed.
class CaptionSwatch : public ThemeButton {
    Q_OBJECT
public:
    static constexpr int kSide = 20;
    explicit CaptionSwatch(CaptionColor color, QWidget* parent = nullptr);
    CaptionColor color() const { return m_color; }
    // "White", "Yellow".
    static QString label(CaptionColor color);
    static QColor fill(CaptionColor color);
    bool isChosen() const { return m_chosen; }
    void setChosen(bool chosen);
    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CaptionColor m_color;
    bool m_chosen = false;
};

// The glowing "Edit Captions…" button across the card: the "text.cursor"
// symbol and the title at the leading end, the line count at the trailing
// end in 11 points at 80%.
class CaptionEditButton : public GlowButton {
    Q_OBJECT
public:
    explicit CaptionEditButton(QWidget* parent = nullptr);
    QString title() const { return m_title; }
    QString count() const { return m_count; }
    void setCount(const QString& count);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double leadingWidth() const;
    QString m_title;
    QString m_count;
};

class CaptionsSection : public InspectorSection {
    Q_OBJECT
public:
    static constexpr int kPickerWidth = 170;
    static constexpr int kLabelWidth = 70;

    explicit CaptionsSection(VideoEditorModel& model, QWidget* parent = nullptr);

    // The name of a language identifier ("en-US" or "en_US") in the locale
    // `uiLocale` ("en_GB"), or the identifier itself when no name is known
    // for its language.
    static QString languageName(const QString& identifier, const QString& uiLocale);
    // "N lines", the same words for every count.
    static QString lineCount(qsizetype lines);

    // Without lines.
    QWidget* languageRow() const { return m_languageRow; }
    QComboBox* languagePicker() const { return m_language; }
    Spinner* spinner() const { return m_spinner; }
    GlowButton* transcribeButton() const { return m_transcribe; }
    InspectorNote* privacyNote() const { return m_privacy; }
    // With lines.
    CaptionEditButton* editButton() const { return m_edit; }
    InspectorToggle* showInVideo() const { return m_show; }
    QWidget* positionRow() const { return m_positionRow; }
    SegmentedControl* positionPicker() const { return m_position; }
    QWidget* lookRow() const { return m_lookRow; }
    SegmentedControl* lookPicker() const { return m_look; }
    QWidget* colorRow() const { return m_colorRow; }
    const QList<CaptionSwatch*>& swatches() const { return m_swatches; }
    InspectorSlider* textSize() const { return m_size; }
    QWidget* actionRow() const { return m_actionRow; }
    SoftButton* saveSRTButton() const { return m_saveSRT; }
    SoftButton* copyTextButton() const { return m_copyText; }
    SoftButton* transcribeAgainButton() const { return m_again; }

signals:
    // "Edit Captions…" was pressed: the caption editor should open.
    void editRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A glowing button's glow as last drawn: where its capsule is in the
    // card (empty while hidden), its press scale, opacity and blur.
    struct Glow {
        QRectF capsule;
        double scale = 1, opacity = 0, radius = 0;
        bool operator==(const Glow&) const = default;
        QRect area() const;
    };
    void spillGlow(GlowButton* button);
    Glow glowOf(const GlowButton* button) const;

    void follow();
    void followLanguages();
    QWidget* labeled(const QString& title, QWidget* control);
    template <typename T> void writeStyle(T StudioStyle::*field, T value);

    VideoEditorModel& m_model;
    QWidget* m_languageRow;
    QComboBox* m_language;
    Spinner* m_spinner;
    GlowButton* m_transcribe;
    InspectorNote* m_privacy;
    CaptionEditButton* m_edit;
    InspectorToggle* m_show;
    SegmentedControl* m_position;
    QWidget* m_positionRow;
    SegmentedControl* m_look;
    QWidget* m_lookRow;
    QList<CaptionSwatch*> m_swatches;
    QWidget* m_colorRow;
    InspectorSlider* m_size;
    QWidget* m_actionRow;
    SoftButton* m_saveSRT;
    SoftButton* m_copyText;
    SoftButton* m_again;
    QList<std::pair<GlowButton*, Glow>> m_glows;
    QStringList m_shownLanguages;
    QString m_namesLocale;
};
