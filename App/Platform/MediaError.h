#pragma once
// An error of the media library as an AppError in the domain "FFmpeg",
// carrying the library's error code and its own text.

#include "Platform/Error.h"

AppError mediaError(int code);
