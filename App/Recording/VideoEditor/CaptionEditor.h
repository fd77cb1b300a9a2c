#pragma once
// The caption editor: a window-modal dialog over a video editor window in
// which the user edits the model's caption lines one by one, finds and
// replaces text across them, adds a line at the playhead and plays the
// movie from any line. It owns no caption data: every edit goes through the
// model's caption operations, and the model saves. Every way of closing it
// (Done, Return, Escape, the window manager's close) saves the lines at
// once. While the movie plays, the list keeps the line under the playhead
// centred, unless a caption field has the keyboard focus.

#include <QDialog>
#include <QPointer>
#include <QUuid>
#include <memory>
#include <optional>

class CaptionList;
class GlowButton;
class QLabel;
class QLineEdit;
class SoftButton;
class VideoEditorModel;

class CaptionEditor : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize kSize{700, 640};

    // Shows the editor of `model` over the window of `over` and returns it
    // at once; the one already open over that window when there is one.
    // It deletes itself when closed.
    static CaptionEditor* open(std::shared_ptr<VideoEditorModel> model, QWidget* over);
    // The editor open over the window of `over`, if any.
    static CaptionEditor* showing(QWidget* over);

    CaptionEditor(std::shared_ptr<VideoEditorModel> model, QWidget* parent);
    ~CaptionEditor() override;

    VideoEditorModel& model() const { return *m_model; }
    CaptionList* list() const { return m_list; }
    QLineEdit* findField() const { return m_find; }
    QLineEdit* replacementField() const { return m_replacement; }
    SoftButton* replaceAllButton() const { return m_replaceAll; }
    // The result of the last Replace All; empty before the first.
    QString replaceNote() const;
    SoftButton* playButton() const { return m_play; }
    SoftButton* addButton() const { return m_add; }
    GlowButton* doneButton() const { return m_done; }
    QString playheadText() const;
    QString countText() const;

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeFooter();
    // Follows the model after any change it published.
    void follow();
    void followRate();
    void replaceAll();
    void addLine();

    std::shared_ptr<VideoEditorModel> m_model;
    CaptionList* m_list = nullptr;
    QLineEdit* m_find = nullptr;
    QLineEdit* m_replacement = nullptr;
    SoftButton* m_replaceAll = nullptr;
    QLabel* m_note = nullptr;
    SoftButton* m_play = nullptr;
    QLabel* m_playhead = nullptr;
    SoftButton* m_add = nullptr;
    QLabel* m_count = nullptr;
    GlowButton* m_done = nullptr;
    QWidget* m_doneSpot = nullptr;
    std::optional<QUuid> m_current;
    bool m_saved = false;
};
