#pragma once
// What the FFmpeg users of this folder share.

#include "Platform/ErrorCause.h"

struct AVStream;

// An error of the media library as an AppError in the domain "FFmpeg",
// carrying the library's error code and its own text; a failed system
// call's errno lies beneath it in the domain "POSIX".
CausedError mediaError(int code);

// The clockwise rotation a stream's display matrix asks for, snapped to
// quarter turns (players do the same): 0, 90, 180 or 270.
int displayRotation(const AVStream* stream);
