#pragma once
// Reads lines of text out of an image. Results come in the normalised form
// the text features work in: boxes in 0…1 of the image's pixel size with the
// origin at the bottom-left corner and y growing upwards.

#include <QImage>
#include <QThread>
#include <QRect>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

// One recognised line: its best reading, how sure the engine is of it, and
// where each of its characters sits.
struct RecognizedTextLine {
    QString text;
    float confidence = 0;      // 0…1
    QRectF boundingBox;        // normalised, origin bottom-left
    // One box per UTF-16 unit of text (normalised); an empty box for units
    // that have no glyph of their own, such as the spaces between words.
    std::vector<QRectF> glyphBoxes;

    // The normalised box of text.mid(start, length): the union of its glyph
    // boxes; none when the range lies outside the text or holds no glyph.
    std::optional<QRectF> boundingBoxOf(qsizetype start, qsizetype length) const;
};

enum class TextRecognitionLevel { accurate, fast };

struct TextRecognitionOptions {
    TextRecognitionLevel level = TextRecognitionLevel::accurate;
    // Whether the engine may prefer dictionary words over what it sees.
    bool languageCorrection = true;
    // At most this many engines read the image at once; 0 for one per core.
    // Background work asks for one: each engine holds tens of megabytes.
    int engines = 0;
    // Accurate level: also finds and reads light text on mid-tone panels
    // (white on a coloured chat bubble), at some cost to terminal and code
    // rows. The sensitive-data scan asks for it.
    bool findTextOnPanels = false;
    // Asked between bands and rows: true gives up the reading (an AppError),
    // as when the process ends.
    std::function<bool()> cancelled;
};

namespace TextEngine {

// Recognises the lines of image in the engine's order (top to bottom by
// blocks). Blocking and thread-safe: engines come from a small shared pool.
// Throws AppError when no engine can be started or the image is unusable.
std::vector<RecognizedTextLine> recognize(const QImage& image, const TextRecognitionOptions& options = {});

// The engines of one kind (with or without dictionaries) one process keeps
// at most; one more may live beside them (engines are costly to start).
inline int poolLimit() { return std::clamp(QThread::idealThreadCount(), 1, 8); }
// Engines started and not ended yet, lent out or idle.
int enginesAlive();
// Engines started since the process began.
int enginesStarted();
// How long an engine may wait unused before it is ended and its memory
// given back (20 s unless changed).
void setIdleEngineLifetime(int ms);
// The process is ending: readings in progress stop at their next band or
// row with an AppError (as one whose options' cancelled() turns true does), and later ones fail at once, so no worker holds up
// the quit.
void stopAll();

} // namespace TextEngine

namespace TextLayout {

// Rows of text as a reader sees them: the boxes of pieces of text (pixels,
// y downwards) that share a baseline and lie within a few words of each
// other, united; top to bottom. Terminal listings, tables and aligned code
// come back one row per line, while columns of a page stay apart.
std::vector<QRect> rows(std::vector<QRect> pieces);

// Rows the layout stacked into one box (a short line such as "17" under a
// longer one, found as one piece) split at the blank pixel rows between
// them. Only rows well over the typical row height are looked at, and a
// part too short to be text on its own (an accent, an underscore) stays
// with its neighbour. `grey` is Grayscale8, dark text on light.
std::vector<QRect> splitStacked(const std::vector<QRect>& rows, const QImage& grey);

} // namespace TextLayout
