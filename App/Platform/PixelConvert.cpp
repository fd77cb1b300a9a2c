#include "Platform/PixelConvert.h"

#include <cstddef>

// Built with loop vectorisation (see App/CMakeLists.txt): the loops below
// are written so the compiler turns them into SIMD code, several times
// faster than swscale's generic path for this pair of formats.

namespace PixelConvert {

namespace {

void lumaRow(const uint8_t* __restrict s, uint8_t* __restrict y, int width) {
    for (int x = 0; x < width; ++x) {
        const int b = s[4 * x], g = s[4 * x + 1], r = s[4 * x + 2];
        y[x] = uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    }
}

void chromaRow(const uint8_t* __restrict s0, const uint8_t* __restrict s1, uint8_t* __restrict u,
               uint8_t* __restrict v, int chromaWidth) {
    for (int x = 0; x < chromaWidth; ++x) {
        const int b = s0[8 * x] + s0[8 * x + 4] + s1[8 * x] + s1[8 * x + 4];
        const int g = s0[8 * x + 1] + s0[8 * x + 5] + s1[8 * x + 1] + s1[8 * x + 5];
        const int r = s0[8 * x + 2] + s0[8 * x + 6] + s1[8 * x + 2] + s1[8 * x + 6];
        // Sums of four pixels: the coefficients' scale of 256 times 4.
        u[x] = uint8_t(((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128);
        v[x] = uint8_t(((112 * r - 94 * g - 18 * b + 512) >> 10) + 128);
    }
}

} // namespace

void bgrxToI420(const uint8_t* src, int srcStride, int width, int height, uint8_t* y, int yStride, uint8_t* u,
                int uStride, uint8_t* v, int vStride) {
    for (int row = 0; row + 1 < height; row += 2) {
        const uint8_t* s0 = src + std::ptrdiff_t(row) * srcStride;
        const uint8_t* s1 = s0 + srcStride;
        lumaRow(s0, y + std::ptrdiff_t(row) * yStride, width);
        lumaRow(s1, y + std::ptrdiff_t(row + 1) * yStride, width);
        chromaRow(s0, s1, u + std::ptrdiff_t(row / 2) * uStride, v + std::ptrdiff_t(row / 2) * vStride, width / 2);
    }
}

} // namespace PixelConvert
