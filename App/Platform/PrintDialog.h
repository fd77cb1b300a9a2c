#pragma once
// The print dialog goes through a presenter so tests can script it. The
// real one is Qt's print dialog (CUPS printers), shown without a nested
// event loop and brought to the front.

#include <QCoroTask>
#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

class QPrinter;

class PrintDialogPresenter {
public:
    virtual ~PrintDialogPresenter() = default;
    // Lets the user choose a printer and its settings for one job; the
    // choices land in `printer`. True to print, false when cancelled. The
    // printer outlives the call.
    virtual QCoro::Task<bool> present(QPrinter& printer) = 0;

    static PrintDialogPresenter& current();
    static void setCurrent(PrintDialogPresenter* presenter); // nullptr restores the real one
};

// Answers from a queue: each answer may set up the printer as a user
// would in the dialog (a PDF file instead of a printer, the paper and
// margins) and then prints or cancels. An empty queue cancels.
class ScriptedPrintDialogPresenter final : public PrintDialogPresenter {
public:
    struct Answer {
        bool print = true;
        std::optional<QString> printerName; // a printer of the CUPS server
        std::optional<QString> pdfFile;
        std::optional<QPageLayout> pageLayout;
        std::optional<QPageLayout::Orientation> orientation;
    };
    std::deque<Answer> answers;
    QStringList askedJobNames; // the printer's document name at each request
    QCoro::Task<bool> present(QPrinter& printer) override;
};
