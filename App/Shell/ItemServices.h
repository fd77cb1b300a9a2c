#pragma once
// Services that Quick Access, the pins, the editor and agents use: text
// recognition, the extracted-text window, printing. Each hook holds the real
// service from the start; tests put fakes in their place (an unset hook
// makes its action do nothing).

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ItemServices {

struct RecognizedText {
    QString text;
    QStringList codes; // barcode payloads
};

struct Hooks {
    // Reads text and barcodes out of an image and calls done on the GUI
    // thread (empty text when recognition failed).
    std::function<void(QImage image, std::function<void(RecognizedText)> done)> recognize;
    // Shows recognised text in the extracted-text window.
    std::function<void(QString text, QStringList codes)> showText;
    // Prints an image under a job name.
    std::function<void(QImage image, QString jobName)> print;
};

Hooks& hooks();

// Reads the image's text and codes with the recognize hook and shows them
// with the showText hook; "Extracting text…" shows meanwhile and goes when
// the result is there. Nothing without a recognize hook or an image.
void extractText(QImage image);

} // namespace ItemServices
