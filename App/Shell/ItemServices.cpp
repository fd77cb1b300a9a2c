#include "Shell/ItemServices.h"

#include "OCR/TextRecognizer.h"
#include "OCR/TextResultWindowController.h"
#include "Platform/Task.h"
#include "Shell/ImagePrinter.h"
#include "Shell/Toast.h"

#include <QWidget>

namespace ItemServices {
namespace {

QCoro::Task<> recognizeInto(QImage image, std::function<void(RecognizedText)> done) {
    RecognizedText result;
    try {
        QString text = co_await TextRecognizer::recognize(image);
        result.text = std::move(text);
        QStringList codes = co_await TextRecognizer::barcodePayloads(image);
        result.codes = std::move(codes);
    } catch (const std::exception& e) {
        qWarning("Framelux: text recognition failed: %s", e.what());
    }
    done(result);
}

Hooks defaults() {
    Hooks h;
    h.recognize = [](QImage image, std::function<void(RecognizedText)> done) {
        detach(recognizeInto(std::move(image), std::move(done)));
    };
    h.showText = [](QString text, QStringList codes) { TextResultWindowController::show(text, codes); };
    h.print = [](QImage image, QString jobName) { detach(ImagePrinter::print(std::move(image), std::move(jobName))); };
    return h;
}

} // namespace

Hooks& hooks() {
    static Hooks h = defaults();
    return h;
}

void extractText(QImage image) {
    const auto& recognize = hooks().recognize;
    if (image.isNull() || !recognize) return;
    const QString working = QStringLiteral("Extracting text…");
    Toast::show(working, 1.2);
    recognize(std::move(image), [working](RecognizedText r) {
        // The note has done its job once the window is there; a toast shown
        // since stays.
        if (QWidget* note = Toast::panel(); note && note->accessibleName() == working) note->hide();
        if (const auto& show = hooks().showText) show(r.text, r.codes);
    });
}
} // namespace ItemServices
