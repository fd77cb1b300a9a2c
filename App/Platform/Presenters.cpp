#include "Platform/Presenters.h"
#include "Platform/LabelText.h"

#include <QCoroSignal>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

class QtAlertPresenter final : public AlertPresenter {
public:
    QCoro::Task<AlertAnswer> present(AlertRequest request) override {
        auto* box = new QMessageBox();
        box->setAttribute(Qt::WA_DeleteOnClose, false);
        box->setWindowTitle(QStringLiteral("Framelux"));
        box->setText(request.message);
        box->setInformativeText(request.informative);
        box->setIcon(request.style == AlertRequest::Style::critical ? QMessageBox::Critical
                     : request.style == AlertRequest::Style::warning ? QMessageBox::Warning
                                                                      : QMessageBox::Information);
        if (request.buttons.isEmpty()) request.buttons << QStringLiteral("OK");
        std::vector<QAbstractButton*> buttons;
        for (int i = 0; i < request.buttons.size(); ++i) {
            auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
            if (i > 0 && i < request.buttons.size() - 1) role = QMessageBox::ActionRole;
            buttons.push_back(box->addButton(labelText(request.buttons[i]), role));
        }
        box->setDefaultButton(static_cast<QPushButton*>(buttons.front()));
        QLineEdit* field = nullptr;
        if (request.textField) {
            field = new QLineEdit(*request.textField, box);
            field->setMinimumWidth(280);
            if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
                grid->addWidget(field, grid->rowCount(), 0, 1, grid->columnCount());
            field->selectAll();
            field->setFocus();
        }
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
        box->open();
        box->raise();
        box->activateWindow();
        QPointer<QMessageBox> guard(box);
        co_await qCoro(box, &QDialog::finished);
        AlertAnswer answer;
        answer.button = -1;
        if (guard) {
            QAbstractButton* clicked = box->clickedButton();
            for (size_t i = 0; i < buttons.size(); ++i)
                if (buttons[i] == clicked) answer.button = int(i);
            if (field) answer.text = field->text();
            box->deleteLater();
        }
        co_return answer;
    }
};

class QtFileDialogPresenter final : public FileDialogPresenter {
public:
    QCoro::Task<QStringList> present(FileDialogRequest request) override {
        auto* dialog = new QFileDialog(nullptr, request.title, request.directory);
        dialog->setOption(QFileDialog::DontUseNativeDialog, false);
        if (!request.nameFilters.isEmpty()) dialog->setNameFilters(request.nameFilters);
        if (!request.acceptLabel.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
        switch (request.kind) {
        case FileDialogRequest::Kind::save:
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            dialog->setFileMode(QFileDialog::AnyFile);
            if (!request.suggestedName.isEmpty()) dialog->selectFile(request.suggestedName);
            break;
        case FileDialogRequest::Kind::openFolder:
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly);
            break;
        case FileDialogRequest::Kind::openFiles:
            dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
            break;
        }
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
        dialog->open();
        QPointer<QFileDialog> guard(dialog);
        const int result = co_await qCoro(dialog, &QDialog::finished);
        QStringList chosen;
        if (guard) {
            if (result == QDialog::Accepted) chosen = dialog->selectedFiles();
            dialog->deleteLater();
        }
        co_return chosen;
    }
};

AlertPresenter* g_alert = nullptr;
FileDialogPresenter* g_files = nullptr;

} // namespace

AlertPresenter& AlertPresenter::current() {
    static QtAlertPresenter real;
    return g_alert ? *g_alert : real;
}
void AlertPresenter::setCurrent(AlertPresenter* presenter) { g_alert = presenter; }

FileDialogPresenter& FileDialogPresenter::current() {
    static QtFileDialogPresenter real;
    return g_files ? *g_files : real;
}
void FileDialogPresenter::setCurrent(FileDialogPresenter* presenter) { g_files = presenter; }

QCoro::Task<AlertAnswer> ScriptedAlertPresenter::present(AlertRequest request) {
    asked.push_back(request);
    AlertAnswer a;
    if (!answers.empty()) {
        a = answers.front();
        answers.pop_front();
    }
    co_return a;
}

QCoro::Task<QStringList> ScriptedFileDialogPresenter::present(FileDialogRequest request) {
    asked.push_back(request);
    QStringList a;
    if (!answers.empty()) {
        a = answers.front();
        answers.pop_front();
    }
    co_return a;
}
