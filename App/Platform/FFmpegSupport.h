#pragma once
// What the FFmpeg users of this folder share.

#include "Platform/ErrorCause.h"
#include "Platform/SafeFiles.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>

struct AVChannelLayout;
struct AVCodecContext;
struct AVFormatContext;
struct AVStream;

// An error of the media library as an AppError in the domain "FFmpeg",
// carrying the library's error code and its own text; a failed system
// call's errno lies beneath it in the domain "POSIX".
CausedError mediaError(int code);
// Throws mediaError(rc) when a library call failed (rc < 0).
void mediaCheck(int rc);

// The file at the path opened once for the demuxer, which is handed its
// name() and never the path (SafeFiles::OpenedFile). Throws unless it is a
// regular file that opens: what the system refused keeps its errno;
// anything that is no regular file is invalid data.
SafeFiles::OpenedFile openMediaFile(const QString& path);

// An image of `size` for the scaler to write into. The scaler's vector
// code converts whole blocks of pixels and can write past the end of a row
// (a 200-pixel-wide movie frame did, and corrupted the heap), so each row is
// padded and a spare row follows; the image shows only `size`. Null when
// memory runs out.
QImage scalerTarget(QSize size, QImage::Format format);

// Scaler targets (as scalerTarget makes them) for a reader that hands out
// one frame after another: the memory of an image comes back here when its
// last copy is gone and serves a later frame. Writing into memory in use is
// far cheaper than into fresh pages, which the system maps and clears one
// at a time on first touch (a 1080p frame is 2,000 of them). Only buffers
// of the size last asked for are kept, a few frames' worth at most. Used
// from one thread; images may go back from any thread, and after the pool
// is gone (their memory is then freed).
class ScalerTargets {
public:
    ScalerTargets();
    ~ScalerTargets();
    ScalerTargets(const ScalerTargets&) = delete;
    ScalerTargets& operator=(const ScalerTargets&) = delete;

    QImage take(QSize size, QImage::Format format);

    struct Shelf;

private:
    std::shared_ptr<Shelf> m_shelf;
};

// The movie's sound encoder (AAC, planar float) for `rate`, `layout` and
// `bitRate`, its header kept apart as a movie file needs it; null with the
// encoder's refusal in `refusal`. The recording's tracks and the silence
// of a recovered movie's empty track are encoded alike.
AVCodecContext* openSoundEncoder(int rate, const AVChannelLayout& layout, int64_t bitRate, int* refusal);

// The clockwise rotation a stream's display matrix asks for, snapped to
// quarter turns (players do the same): 0, 90, 180 or 270.
int displayRotation(const AVStream* stream);

// Why the pictures of a just opened movie are not read
// (MovieDecoder::pictureRefusal), as its header tells their size; empty
// when they are read or the header does not tell. Asked before the
// streams' details are looked for, which decodes their first frames.
QString picturesRefusal(const AVFormatContext* format);
