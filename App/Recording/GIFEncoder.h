#pragma once
// Turns a folder of JPEG frames ("frame_000000.jpg", …), or frames made in
// memory one after another, into one looping animated GIF.
//
// Frames are the folder's files with the exact extension "jpg", in
// ascending order of their names, one every 1/fps seconds. Frame k starts at
// k/fps, rounded to the GIF's centiseconds, so the whole plays as long as it
// was recorded; above 50 fps (the fastest rate GIF players honour) the first
// frame of each 1/50 s is kept. A frame equal to the one before only
// lengthens its delay, and each stored frame holds the rectangle that
// changed, its unchanged pixels transparent. Only one decoded frame besides
// the previous one is held at a time.

#include "Settings/SettingEnums.h"

#include <QImage>
#include <QString>
#include <functional>
#include <optional>

namespace GIFEncoder {

// True when the GIF was written completely to `output`. False when there
// was no frame that decodes, or writing failed; no file is left at `output`
// then. Frames that do not decode, are too large for a GIF or differ in
// size from the first are skipped with a log line. Blocking: call it off
// the GUI thread.
bool encode(const QString& framesDir, int fps, const QString& output, GIFQuality quality);
// The same with one frame every `interval` seconds, for intervals that are
// no whole fraction of a second (frames sampled from a movie). False at once
// for an interval that is not a positive number.
bool encodeEvery(const QString& framesDir, double interval, const QString& output, GIFQuality quality);
// The same with the frames from `next`, in order, until it gives none (a
// null image is a frame that takes its place but shows nothing new). Frames
// go from `next` to the file as they come, so a movie is sampled while its
// GIF is written; `next` is called on the calling thread. `why` gets the
// writer's reason when writing failed ("No space left on device").
bool encodeEvery(const std::function<std::optional<QImage>()>& next, double interval, const QString& output,
                 GIFQuality quality, QString* why = nullptr);

// Makes the encodings under way, and any later, give up at their next
// frame and return false (the app is quitting).
void stopAll();

// The colour reduction of a quality before palettes are built: `small`
// posterizes to 12 levels per channel, `balanced` to 24, `sharp` none.
int posterizeLevels(GIFQuality quality);
QImage posterized(QImage image, int levels);

// Start of frame `index` in centiseconds at `fps`, after the 50 fps limit.
qint64 frameStart(qint64 index, int fps);
// Start of frame `index` in centiseconds with one frame every `interval`
// seconds: index × interval rounded, after the 50 fps limit.
qint64 frameStartEvery(qint64 index, double interval);

} // namespace GIFEncoder
