// Prints one picture through ImagePrinter to a named CUPS printer, as if
// the user picked it in the print dialog. The printing test runs it with
// CUPS_SERVER pointing at a private server.
//   framelux_print_job PRINTER JOB-NAME WIDTH HEIGHT

#include "Platform/PrintDialog.h"
#include "Platform/Task.h"
#include "Shell/ImagePrinter.h"

#include <QApplication>
#include <QPainter>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) return 2;
    ScriptedPrintDialogPresenter dialog;
    ScriptedPrintDialogPresenter::Answer answer;
    answer.printerName = args[1];
    dialog.answers.push_back(answer);
    PrintDialogPresenter::setCurrent(&dialog);
    QImage picture(args[3].toInt(), args[4].toInt(), QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    QPainter(&picture).fillRect(0, 0, picture.width(), picture.height() / 2, Qt::yellow);
    detach([](QImage image, QString name) -> QCoro::Task<> {
        QCoro::Task<> job = ImagePrinter::print(image, name);
        co_await job;
        QApplication::quit();
    }(picture, args[2]));
    return app.exec();
}
