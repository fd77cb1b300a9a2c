#pragma once
// Screenshots with known secrets, rendered at test time: a form, a terminal,
// a chat and a settings page, in DejaVu Sans, DejaVu Sans Mono or Nimbus
// Sans, light or dark, at 1x or 2x. Each knows its lines of text and where
// every character was drawn, so the exact text can be matched and boxed
// (what a perfect reader would give) and compared with a real scan.
// Shared by the scanner's tests and its benchmark.

#include "Platform/TextEngine.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <vector>

namespace SensitiveFixtures {

enum class Layout { form, terminal, chat, settings };

struct Spec {
    Layout layout = Layout::form;
    QString family;     // "DejaVu Sans", "DejaVu Sans Mono", "Nimbus Sans"
    int pixelSize = 14; // at 1x
    int scale = 1;      // 1 or 2
    bool dark = false;
};

struct Fixture {
    Spec spec;
    QString name;
    QImage image;
    // The drawn lines, each with a box per UTF-16 unit (normalised, origin
    // bottom-left; empty for blanks), as a recogniser would give them.
    std::vector<RecognizedTextLine> lines;
};

Fixture render(const Spec& spec);

// A 1920 x 1080 screen in DejaVu Sans 22 px holding twelve secrets of every
// kind (two e-mails, a JWT, an AWS key, two keys, an IBAN, a card number,
// two IP addresses, two phone numbers), decoys the scan leaves alone (a
// three-character token, a card number failing its checksum, a build hash
// and a date) and screenName twice.
Fixture screen();
extern const QString screenName;

// Every combination the benchmark covers: four layouts, three families,
// sizes 11 to 20, 1x and 2x, light and dark (a sample of sizes per layout).
std::vector<Spec> allSpecs();

QString layoutName(Layout layout);

} // namespace SensitiveFixtures
