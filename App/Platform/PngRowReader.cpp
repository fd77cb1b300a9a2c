#include "Platform/PngRowReader.h"
#include "Platform/SafeFiles.h"

#include <QColorSpace>
#include <spng.h>
#include <algorithm>
#include <emmintrin.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace PngRowReader {
namespace {

// Memory for the chunks kept while reading (text, a colour profile).
constexpr size_t kChunkMemory = size_t(64) << 20;

// Sixteen bytes as sixteen 32-bit lanes, in four vectors.
inline void widen(const uint8_t* bytes16, __m128i words[4]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes16));
    const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
    words[0] = _mm_unpacklo_epi16(low, zero);
    words[1] = _mm_unpackhi_epi16(low, zero);
    words[2] = _mm_unpacklo_epi16(high, zero);
    words[3] = _mm_unpackhi_epi16(high, zero);
}

// Averages rows of 8-bit pixels (RGB, or RGBA with the alpha already
// premultiplied) into a picture of a smaller or equal size. All
// weights are exact integers: a source row is h units tall and an output
// row H units (the source height H, the output height h), so a source row
// gives an output row the length of their overlap; the same across.
class AreaShrinker {
public:
    AreaShrinker(QSize source, QImage& out, int channels)
        : m_W(source.width()), m_H(source.height()), m_w(out.width()), m_h(out.height()), m_channels(channels),
          m_out(out), m_full(size_t(m_W) * channels), m_part(size_t(m_W) * channels), m_column(size_t(m_W) * channels),
          m_scale(1.0 / (double(m_H) * double(m_W))) {
        m_spans.reserve(size_t(m_w));
        for (int j = 0; j < m_w; ++j) {
            const qint64 left = qint64(j) * m_W, right = left + m_W; // in units of 1/w of a source column
            Span s;
            s.first = int(left / m_w);
            s.last = int((right - 1) / m_w);
            s.firstWeight = uint32_t(std::min<qint64>(qint64(s.first + 1) * m_w, right) - left);
            s.lastWeight = uint32_t(right - qint64(s.last) * m_w);
            m_spans.push_back(s);
        }
    }

    // The next source row, m_W pixels of m_channels bytes.
    void add(const uint8_t* row) {
        const qint64 top = m_sourceRow * m_h, bottom = top + m_h, end = qint64(m_outRow + 1) * m_H;
        ++m_sourceRow;
        if (bottom <= end) {
            addWhole(row);
            if (bottom == end) finishRow();
            return;
        }
        // The row straddles the end of the output row.
        addPart(row, uint32_t(end - top));
        finishRow();
        addPart(row, uint32_t(bottom - end));
        if (bottom == qint64(m_outRow + 1) * m_H) finishRow();
    }

    bool complete() const { return m_outRow == m_h; }

private:
    struct Span {
        int first, last;
        uint32_t firstWeight, lastWeight; // the interior columns weigh m_w each
    };

    void addWhole(const uint8_t* row) {
        uint32_t* full = m_full.data();
        const size_t n = m_full.size();
        size_t i = 0;
        for (; i + 16 <= n; i += 16) {
            __m128i words[4];
            widen(row + i, words);
            for (int k = 0; k < 4; ++k) {
                auto* at = reinterpret_cast<__m128i*>(full + i + 4 * k);
                _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), words[k]));
            }
        }
        for (; i < n; ++i) full[i] += row[i];
        m_hasWhole = true;
    }
    // weight * value for each byte, added to the 32-bit sums: SSE2 has no
    // 32-bit multiply, but pairs (value, 0) . (weight, 0) give the product
    // when the weight fits 15 bits.
    void addPart(const uint8_t* row, uint32_t weight) {
        uint32_t* part = m_part.data();
        const size_t n = m_part.size();
        size_t i = 0;
        if (weight < 0x8000) {
            const __m128i w = _mm_set1_epi32(int(weight));
            for (; i + 16 <= n; i += 16) {
                __m128i words[4];
                widen(row + i, words);
                for (int k = 0; k < 4; ++k) {
                    auto* at = reinterpret_cast<__m128i*>(part + i + 4 * k);
                    _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), _mm_madd_epi16(words[k], w)));
                }
            }
        }
        for (; i < n; ++i) part[i] += row[i] * weight;
    }

    void finishRow() {
        if (m_outRow >= m_h) return;
        uint32_t* column = m_column.data();
        const size_t n = m_column.size();
        const uint32_t rowWeight = uint32_t(m_h);
        size_t i = 0;
        if (m_hasWhole && m_smallSums) {
            // Sums of whole rows below 2^15 times a weight below 2^15: pairs again.
            const __m128i w = _mm_set1_epi32(int(rowWeight));
            for (; i + 4 <= n; i += 4) {
                const __m128i full = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_full.data() + i));
                const __m128i part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_part.data() + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(column + i), _mm_add_epi32(_mm_madd_epi16(full, w), part));
            }
        }
        for (; i < n; ++i) column[i] = m_full[i] * rowWeight + m_part[i];
        if (m_channels == 3) across<3>();
        else across<4>();
        std::fill(m_full.begin(), m_full.end(), 0u);
        std::fill(m_part.begin(), m_part.end(), 0u);
        m_hasWhole = false;
        ++m_outRow;
    }

    template <int C>
    void across() {
        const uint32_t* column = m_column.data();
        auto* out = reinterpret_cast<QRgb*>(m_out.scanLine(m_outRow));
        const uint64_t inner = uint64_t(m_w);
        for (int j = 0; j < m_w; ++j) {
            const Span& s = m_spans[size_t(j)];
            uint64_t sum[C];
            for (int c = 0; c < C; ++c) sum[c] = uint64_t(column[s.first * C + c]) * s.firstWeight;
            if (s.last > s.first) {
                uint64_t mid[C] = {};
                for (int x = s.first + 1; x < s.last; ++x)
                    for (int c = 0; c < C; ++c) mid[c] += column[x * C + c];
                for (int c = 0; c < C; ++c)
                    sum[c] += mid[c] * inner + uint64_t(column[s.last * C + c]) * s.lastWeight;
            }
            int v[C];
            for (int c = 0; c < C; ++c) v[c] = std::min(255, int(double(sum[c]) * m_scale + 0.5));
            if constexpr (C == 3) out[j] = qRgb(v[0], v[1], v[2]);
            else out[j] = qRgba(v[0], v[1], v[2], v[3]);
        }
    }

    const int m_W, m_H, m_w, m_h, m_channels;
    QImage& m_out;
    std::vector<uint32_t> m_full;   // sum of the whole source rows of the output row under way
    std::vector<uint32_t> m_part;   // weighted sum of the source rows it shares with a neighbour
    std::vector<uint32_t> m_column; // the output row under way, still at the source's width
    std::vector<Span> m_spans;
    const double m_scale;
    qint64 m_sourceRow = 0;
    int m_outRow = 0;
    bool m_hasWhole = false;
    // Whether the sums of whole rows and the row weight fit 15 bits.
    const bool m_smallSums = m_h < 0x8000 && 255 * (qint64(m_H) / m_h + 1) < 0x8000;
};

// Premultiplies the colour of RGBA pixels by their alpha.
void premultiply(uint8_t* row, int pixels) {
    for (int i = 0; i < pixels; ++i, row += 4) {
        const unsigned a = row[3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) {
            const unsigned t = row[c] * a + 128;
            row[c] = uint8_t((t + (t >> 8)) >> 8);
        }
    }
}

struct Header {
    int width = 0, height = 0, channels = 0;
    bool interlaced = false, oriented = false, srgb = false, icc = false, chromaticities = false;
    QByteArray profile;
    double fileGamma = 0;
    spng_chrm chrm{};
};

enum class Outcome { read, failed, declined };

// Whether a chunk before the pixel data could be looked up; found tells
// whether the file has it.
bool lookedUp(int status, bool* found) {
    *found = status == 0;
    return status == 0 || status == SPNG_ECHUNKAVAIL;
}

// The header and the chunks before the pixel data, and the pixel format
// the rows are read in: 8-bit RGB, or 8-bit RGBA for pictures with any
// transparency. Failed when the header cannot be read; declined when a
// later chunk before the pixel data cannot (the general reader, more
// forgiving of odd ancillary chunks, takes it).
Outcome readHeader(spng_ctx* ctx, Header* h) {
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx, &ihdr) != 0) return Outcome::failed;
    h->width = int(std::min<uint32_t>(ihdr.width, 0x7fffffff));
    h->height = int(std::min<uint32_t>(ihdr.height, 0x7fffffff));
    h->interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    spng_exif exif{};
    spng_trns trns{};
    uint8_t intent = 0;
    spng_iccp iccp{};
    bool transparency = false, gamma = false;
    if (!lookedUp(spng_get_exif(ctx, &exif), &h->oriented) || !lookedUp(spng_get_trns(ctx, &trns), &transparency) ||
        !lookedUp(spng_get_srgb(ctx, &intent), &h->srgb) || !lookedUp(spng_get_gama(ctx, &h->fileGamma), &gamma) ||
        !lookedUp(spng_get_chrm(ctx, &h->chrm), &h->chromaticities) || !lookedUp(spng_get_iccp(ctx, &iccp), &h->icc))
        return Outcome::declined;
    if (!gamma) h->fileGamma = 0;
    if (h->icc && iccp.profile && iccp.profile_len)
        h->profile = QByteArray(iccp.profile, qsizetype(std::min<size_t>(iccp.profile_len, 0x7fffffff)));
    else
        h->icc = false;
    const bool alpha = transparency || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                       ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    h->channels = alpha ? 4 : 3;
    return Outcome::read;
}

// Decodes the rows one at a time into the shrinker.
bool readRows(spng_ctx* ctx, const Header& h, AreaShrinker& shrinker) {
    const bool alpha = h.channels == 4;
    if (spng_decode_image(ctx, nullptr, 0, alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8,
                          SPNG_DECODE_PROGRESSIVE | (alpha ? SPNG_DECODE_TRNS : 0)) != 0)
        return false;
    std::vector<uint8_t> row(size_t(h.width) * size_t(h.channels));
    for (int y = 0; y < h.height; ++y) {
        // The last row is answered with "end of image".
        const int status = spng_decode_row(ctx, row.data(), row.size());
        if (status != 0 && !(status == SPNG_EOI && y == h.height - 1)) return false;
        if (alpha) premultiply(row.data(), h.width);
        shrinker.add(row.data());
    }
    // Looking up a chunk now reads the rest of the file: the CRC of the last
    // chunk of pixel data (never read to its end otherwise) and those of the
    // chunks after it are checked, and a file cut short is found.
    uint32_t notes = 0;
    const int rest = spng_get_text(ctx, nullptr, &notes);
    return shrinker.complete() && (rest == 0 || rest == SPNG_ECHUNKAVAIL);
}

// The colour space the file declares: sRGB, an ICC profile, or a gamma
// with the chromaticities given (sRGB's when none are); none otherwise.
QColorSpace colourSpace(const Header& h) {
    if (h.srgb) return QColorSpace(QColorSpace::SRgb);
    if (h.icc) return QColorSpace::fromIccProfile(h.profile);
    if (h.fileGamma <= 0) return {};
    const float gamma = float(1.0 / h.fileGamma);
    if (h.chromaticities) {
        const spng_chrm& c = h.chrm;
        QColorSpace cs(QPointF(c.white_point_x, c.white_point_y), QPointF(c.red_x, c.red_y),
                       QPointF(c.green_x, c.green_y), QPointF(c.blue_x, c.blue_y), QColorSpace::TransferFunction::Gamma,
                       gamma);
        if (cs.isValid()) return cs;
    }
    return QColorSpace(QColorSpace::Primaries::SRgb, QColorSpace::TransferFunction::Gamma, gamma);
}

// Checks the picture's size, then reads its rows into a thumbnail.
std::optional<QImage> shrunk(spng_ctx* ctx, const Header& h, int maxPixels, qint64 maxDecodedBytes) {
    if (h.width <= 0 || h.height <= 0) return QImage();
    if (qint64(h.width) * h.height * 4 > maxDecodedBytes) return QImage();
    // Left to the general reader: the cases it treats in ways of its own,
    // and pictures so tall that the integer sums could overflow.
    if (h.interlaced || h.oriented || h.height >= (1 << 24)) return std::nullopt;
    const QSize full(h.width, h.height);
    const QSize size = full.width() > maxPixels || full.height() > maxPixels
                           ? full.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1))
                           : full;
    QImage out(size, h.channels == 4 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (out.isNull()) return QImage();
    AreaShrinker shrinker(full, out, h.channels);
    if (!readRows(ctx, h, shrinker)) return QImage();
    out.setColorSpace(colourSpace(h));
    return out;
}

} // namespace

std::optional<QImage> read(const QString& path, int maxPixels, qint64 maxDecodedBytes) {
    if (maxPixels <= 0) return std::nullopt;
    const int fd = SafeFiles::openRegularFile(path);
    if (fd < 0) return std::nullopt;
    const auto closer = [](FILE* f) { std::fclose(f); };
    std::unique_ptr<FILE, decltype(closer)> file(::fdopen(fd, "rb"), closer);
    if (!file) {
        ::close(fd);
        return std::nullopt;
    }
    static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
    char signature[8];
    if (std::fread(signature, 1, 8, file.get()) != 8 || std::memcmp(signature, kSignature, 8) != 0) return std::nullopt;
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) return std::nullopt;

    // Every chunk's CRC is checked (damaged ancillary chunks are skipped, as
    // other readers do), so damage is still found; the second checksum over the inflated bytes
    // is left out.
    const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32), spng_ctx_free);
    if (!ctx) return std::nullopt;
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    // Text, profiles and other chunks kept in memory stay within a bound.
    spng_set_chunk_limits(ctx.get(), 0x7fffffff, kChunkMemory);
    if (spng_set_png_file(ctx.get(), file.get()) != 0) return std::nullopt;
    Header h;
    switch (readHeader(ctx.get(), &h)) {
    case Outcome::failed: return QImage();
    case Outcome::declined: return std::nullopt;
    case Outcome::read: break;
    }
    return shrunk(ctx.get(), h, maxPixels, maxDecodedBytes);
}

} // namespace PngRowReader
