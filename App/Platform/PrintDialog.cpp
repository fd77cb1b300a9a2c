#include "Platform/PrintDialog.h"

#include <QCoroSignal>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

namespace {

class QtPrintDialogPresenter final : public PrintDialogPresenter {
public:
    QCoro::Task<bool> present(QPrinter& printer) override {
        auto* dialog = new QPrintDialog(&printer, nullptr);
        dialog->setWindowTitle(QStringLiteral("Print"));
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
        dialog->open();
        // We usually run without a window of our own: come to the front.
        dialog->raise();
        dialog->activateWindow();
        QPointer<QPrintDialog> guard(dialog);
        const int result = co_await qCoro(dialog, &QDialog::finished);
        if (guard) dialog->deleteLater();
        co_return result == QDialog::Accepted;
    }
};

PrintDialogPresenter* g_presenter = nullptr;

} // namespace

PrintDialogPresenter& PrintDialogPresenter::current() {
    static QtPrintDialogPresenter real;
    return g_presenter ? *g_presenter : real;
}

void PrintDialogPresenter::setCurrent(PrintDialogPresenter* presenter) { g_presenter = presenter; }

QCoro::Task<bool> ScriptedPrintDialogPresenter::present(QPrinter& printer) {
    askedJobNames << printer.docName();
    if (answers.empty()) co_return false;
    Answer a = std::move(answers.front());
    answers.pop_front();
    if (a.printerName) {
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setPrinterName(*a.printerName);
    }
    if (a.pdfFile) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(*a.pdfFile);
    }
    if (a.pageLayout) printer.setPageLayout(*a.pageLayout);
    if (a.orientation) printer.setPageOrientation(*a.orientation);
    co_return a.print;
}
