#pragma once
// The one seam through which sensitive text is found and masked in what
// agents are shown: the sensitive-data scanner from the start. Tests put a
// scanner of their own, or none: then nothing is reported as sensitive and
// text that must be masked is withheld.

#include "Platform/Task.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace PreviewRedaction {

struct Hit {
    QString kind; // e.g. "email", "card number"
    QRectF rect;  // pixels of the scanned image, top-left origin
};

struct Scanner {
    // The sensitive items found in an image.
    // A cancelled token ends it early, with no hits.
    std::function<QCoro::Task<std::vector<Hit>>(QImage image, CancellationToken cancellation)> scan;
    // The text with each sensitive part replaced by "[" + kind + " hidden]".
    std::function<QString(const QString& text)> redactText;
};

// Puts a scanner in place of the sensitive-data scanner; an empty Scanner
// leaves none. restoreDefault() puts the sensitive-data scanner back.
void install(Scanner scanner);
void restoreDefault();
// The sensitive-data scanner's image scan and text masking.
Scanner sensitiveDataScanner();
bool available();
// No items without a scanner, or when the scan fails.
QCoro::Task<std::vector<Hit>> scan(QImage image, CancellationToken cancellation = {});
// The text unchanged without a scanner.
QString redactText(const QString& text);
// Whether an installed scanner masks text: without one, text that must be
// masked is withheld instead of sent as it is.
bool masksText();
// Counts the scanners put in place: text masked before a change may be
// masked otherwise after it.
quint64 scannerChanges();
// The excerpt of a capture's text shown under a search hit
// (HistorySearch::snippet), masked: the whole text is masked before it is
// cut, as a secret cut short no longer looks like one, and a mask is shown
// whole or not at all. None for empty text.
std::optional<QString> snippet(const QString& text, const QString& query);

// "3 sensitive items (2 emails, card number) blurred in this preview only.
// The saved file is untouched."
QString note(const std::vector<Hit>& hits);

} // namespace PreviewRedaction
