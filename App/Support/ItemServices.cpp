#include "Support/ItemServices.h"

#include "OCR/TextRecognizer.h"
#include "OCR/TextResultWindowController.h"
#include "Platform/Task.h"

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
    return h;
}

} // namespace

Hooks& hooks() {
    static Hooks h = defaults();
    return h;
}
} // namespace ItemServices
