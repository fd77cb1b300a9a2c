#pragma once
// Colour conversion of screen frames for the video encoder.

#include <cstdint>

namespace PixelConvert {

// 32-bit BGRX pixels (QImage::Format_RGB32 in memory) to planar YUV 4:2:0
// with BT.601 coefficients in limited range, as swscale converts by default;
// chroma is the mean of each 2×2 block. `width` and `height` are even.
void bgrxToI420(const uint8_t* src, int srcStride, int width, int height, uint8_t* y, int yStride, uint8_t* u,
                int uStride, uint8_t* v, int vStride);

} // namespace PixelConvert
