#include "Editor/SpotlightDimming.h"

#include "Formats/ImageBuffers.h"

#include <QPaintEngine>
#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace SpotlightDimming {
namespace {

// x x a / 255 on each of the four bytes, rounded as the raster engine does:
// (t + t / 256 + 128) / 256 with t = x x a.
inline quint32 byteMul(quint32 x, quint32 a) {
    quint32 rb = (x & 0xff00ff) * a;
    rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    quint32 ag = ((x >> 8) & 0xff00ff) * a;
    ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return ag | rb;
}

// The colours a run of pixels takes, in order.
struct Colors {
    const QRgb* colors;
    int count;
};

void blendRun(quint32* d, int n, Colors c) {
    int x = 0;
#ifdef __SSE2__
    const __m128i mask = _mm_set1_epi32(0x00ff00ff);
    const __m128i half = _mm_set1_epi16(0x80);
    for (; x + 4 <= n; x += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        for (int k = 0; k < c.count; ++k) {
            const __m128i color = _mm_set1_epi32(int(c.colors[k]));
            const __m128i inverse = _mm_set1_epi16(short(255 - qAlpha(c.colors[k])));
            __m128i ag = _mm_mullo_epi16(_mm_srli_epi16(v, 8), inverse);
            __m128i rb = _mm_mullo_epi16(_mm_and_si128(v, mask), inverse);
            ag = _mm_add_epi16(_mm_add_epi16(ag, _mm_srli_epi16(ag, 8)), half);
            rb = _mm_add_epi16(_mm_add_epi16(rb, _mm_srli_epi16(rb, 8)), half);
            v = _mm_or_si128(_mm_andnot_si128(mask, ag), _mm_srli_epi16(rb, 8));
            v = _mm_add_epi8(v, color);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), v);
    }
#endif
    for (; x < n; ++x) {
        quint32 v = d[x];
        for (int k = 0; k < c.count; ++k) v = c.colors[k] + byteMul(v, 255 - qAlpha(c.colors[k]));
        d[x] = v;
    }
}

} // namespace

QRgb solidSource(const QColor& color, double opacity) {
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    probe.fill(Qt::transparent);
    QPainter p(&probe);
    p.setOpacity(opacity);
    p.fillRect(QRect(0, 0, 1, 1), color);
    p.end();
    return reinterpret_cast<const QRgb*>(probe.constScanLine(0))[0];
}

QImage* writableTarget(QPainter& painter) {
    QPaintDevice* device = painter.device();
    QPaintEngine* engine = painter.paintEngine();
    if (!device || device->devType() != QInternal::Image || !engine || engine->type() != QPaintEngine::Raster ||
        engine->paintDevice() != device)
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32)
        return nullptr;
    if (image->devicePixelRatio() != 1 || painter.hasClipping() || painter.viewTransformEnabled() ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    return image;
}

void dimOutside(QImage& image, const QRect& area, const std::vector<Dim>& dims) {
    const QRect within = area & image.rect();
    if (within.isEmpty() || dims.empty()) return;
    const int count = int(dims.size());
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    ImageBuffers::forRowBands(within.height(), qint64(within.width()) * 4, [&](int first, int end) {
        std::vector<int> edges;
        std::vector<QRgb> colors(dims.size());
        for (int row = first; row < end; ++row) {
            const int y = within.top() + row;
            // Where the holes crossing this row begin and end split it into
            // runs, each dimmed by the spotlights whose hole it is not in.
            edges.assign({within.left(), within.right() + 1});
            for (const Dim& d : dims)
                if (y >= d.hole.top() && y <= d.hole.bottom()) {
                    edges.push_back(std::clamp(d.hole.left(), within.left(), within.right() + 1));
                    edges.push_back(std::clamp(d.hole.right() + 1, within.left(), within.right() + 1));
                }
            std::sort(edges.begin(), edges.end());
            edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
            auto* line = reinterpret_cast<quint32*>(bits + y * stride);
            for (size_t e = 0; e + 1 < edges.size(); ++e) {
                const int x0 = edges[e], x1 = edges[e + 1];
                int n = 0;
                for (int k = 0; k < count; ++k)
                    if (!dims[k].hole.contains(x0, y)) colors[n++] = dims[k].color;
                if (n) blendRun(line + x0, x1 - x0, Colors{colors.data(), n});
            }
        }
    });
}

} // namespace SpotlightDimming
