#pragma once
// What the FFmpeg users of this folder share.

#include "Platform/ErrorCause.h"

#include <QImage>

struct AVStream;

// An error of the media library as an AppError in the domain "FFmpeg",
// carrying the library's error code and its own text; a failed system
// call's errno lies beneath it in the domain "POSIX".
CausedError mediaError(int code);

// An image of `size` for the scaler to write into. The scaler's vector
// code converts whole blocks of pixels and can write past the end of a row
// (a 200-pixel-wide movie frame did, and corrupted the heap), so each row is
// padded and a spare row follows; the image shows only `size`. Null when
// memory runs out.
QImage scalerTarget(QSize size, QImage::Format format);

// The clockwise rotation a stream's display matrix asks for, snapped to
// quarter turns (players do the same): 0, 90, 180 or 270.
int displayRotation(const AVStream* stream);
