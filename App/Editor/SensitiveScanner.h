#pragma once
// Finds text that looks like personal data or a secret (e-mail addresses,
// tokens and keys, bank account and card numbers, IP addresses, phone
// numbers), in an image through text recognition or in a plain string.
//
// Nine patterns are tried in a fixed order; the order decides which pattern
// claims text several could match. Before matching, Cyrillic and Greek
// letters that look like Latin ones are folded to them (one UTF-16 unit for
// one, so ranges in folded text denote the same characters of the input).
// Text is matched line by line (no pattern spans a line break) under a time
// limit per line, so long lines that do not match cannot stall a caller.
// Single blanks after "." or beside "@" in a run of text that holds an "@"
// and no other blanks are matched as if absent, as recognition puts them
// into addresses set small ("bob. builder@example. org"); a match covers
// them in the input.
//
// A hit's `sample` is the secret in clear: callers show it to the user at
// most, and never log, store or report it.
//
// The patterns and the fold table are built once, on first use (thread-safe).
// Everything here may be called from any thread except scan(), which the GUI
// thread awaits.

#include "Editor/SensitiveHit.h"
#include "Platform/Task.h"
#include "Platform/TextEngine.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace SensitiveScanner {

// --- the image scan ---------------------------------------------------------

// A cancelled token ends the scan early (with no hits).
using Scan = std::function<QCoro::Task<QList<SensitiveHit>>(QImage image, CancellationToken cancellation)>;

// The hits of the scanner (recognizeAndScan unless a test put its own), in
// its order; empty when it fails. Never throws.
QCoro::Task<QList<SensitiveHit>> scan(QImage image, CancellationToken cancellation = {});
// Process-wide, for tests; an empty function restores recognizeAndScan.
void setScanner(Scan scanner);

// The real scan: recognises the image's text off the GUI thread (accurate,
// no language correction) and returns hitsInLines() of it. Empty when the
// image has no text or recognition fails; never throws.
QCoro::Task<QList<SensitiveHit>> recognizeAndScan(QImage image, CancellationToken cancellation = {});
// The same, blocking, for code already on a worker thread.
QList<SensitiveHit> recognizeAndScanBlocking(const QImage& image, std::function<bool()> cancelled = {});

// The merged hits of recognised lines in an image of pixelSize: each line
// matched on its own, each match boxed by its characters, grown by 3 pixels
// and cut to the image; hits 2 pixels or less across dropped; a hit whose
// box meets an earlier one's of the same line merges into that one (which
// keeps its kind). Hits of different lines stay apart, each boxing its own
// text.
// Blanks that recognition put in place of (or beside) the underscores of a
// vendor key are read as underscores first.
QList<SensitiveHit> hitsInLines(const std::vector<RecognizedTextLine>& lines, QSize pixelSize);

// --- text ---------------------------------------------------------------------

struct Redaction {
    QString text;       // the input with each accepted match replaced
    QStringList hidden; // the kind of each replaced match, pattern by pattern
};

// Every accepted match replaced by "[" + kind + " hidden]" (blanks at its
// ends included), in the characters of the input as written. A line whose
// matching runs out of time is replaced whole by the hidden text of the
// pattern that ran out, so it never goes out in clear.
Redaction redactText(const QString& text);

// The distinct kinds in pattern order: "email", "JWT", "AWS key", "key",
// "IBAN", "card number", "IP address", "phone".
QStringList kinds();

// One accepted match of one line of text.
struct TextMatch {
    qsizetype start = 0;  // UTF-16 units into the text
    qsizetype length = 0;
    int pattern = 0;      // index in the pattern table
    QString kind;
    QString sample;       // folded and trimmed
};

struct LineMatches {
    std::vector<TextMatch> matches; // in acceptance order
    // The index of the first pattern that ran out of time on this line, or -1.
    int timedOut = -1;
};

// The accepted matches of one line (no line breaks expected). `accept`, when
// given, has the last word on a match that passed its validator: a match it
// refuses claims nothing, so a later pattern may still take its text.
LineMatches matchLine(const QString& line, const std::function<bool(const TextMatch&)>& accept = {});

// Pieces exposed for their tests.
QString latinized(const QString& text);
int homoglyphCount();
bool luhnValid(const QString& text);
bool phoneDigitsValid(const QString& text);
int patternCount();

} // namespace SensitiveScanner

// The summary of a list of kind names: each distinct name once, in the order
// first seen, as the name itself or "<count> <name>s"; joined by ", ".
// ["phone", "email", "phone"] gives "2 phones, email"; [] gives "".
QString uniqueCounts(const QStringList& strings);
