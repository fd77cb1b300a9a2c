#pragma once
// Alerts and file dialogs go through presenters so tests can script the
// answers. Alerts serve only questions; outcomes go through the toast.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

struct AlertRequest {
    enum class Style { informational, warning, critical };
    QString message;                      // the bold first line
    QString informative;                  // the smaller text below
    QStringList buttons;                  // first is the default button
    std::optional<QString> textField;     // initial text of an input field
    Style style = Style::informational;
};

struct AlertAnswer {
    int button = 0;   // index into AlertRequest::buttons; -1 when dismissed
    QString text;     // the input field's text
};

struct FileDialogRequest {
    enum class Kind { openFiles, openFolder, save };
    Kind kind = Kind::save;
    QString title;
    QString directory;           // starting folder
    QString suggestedName;       // save only
    QStringList nameFilters;     // "Images (*.png *.jpg)"
    bool multiple = false;       // openFiles only
    QString acceptLabel;         // the confirming button's text; empty: the dialog's own
};

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    virtual QCoro::Task<AlertAnswer> present(AlertRequest request) = 0;

    static AlertPresenter& current();
    static void setCurrent(AlertPresenter* presenter); // nullptr restores the real one
};

class FileDialogPresenter {
public:
    virtual ~FileDialogPresenter() = default;
    // The chosen paths; empty when the user cancelled.
    virtual QCoro::Task<QStringList> present(FileDialogRequest request) = 0;

    static FileDialogPresenter& current();
    static void setCurrent(FileDialogPresenter* presenter);
};

// Test presenters: answer from a queue and remember what was asked.
class ScriptedAlertPresenter final : public AlertPresenter {
public:
    std::deque<AlertAnswer> answers;      // an empty queue answers button 0
    std::vector<AlertRequest> asked;
    QCoro::Task<AlertAnswer> present(AlertRequest request) override;
};

class ScriptedFileDialogPresenter final : public FileDialogPresenter {
public:
    std::deque<QStringList> answers;      // an empty queue answers "cancelled"
    std::vector<FileDialogRequest> asked;
    QCoro::Task<QStringList> present(FileDialogRequest request) override;
};
