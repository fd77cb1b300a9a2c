#include "Platform/PngRowReader.h"

#include <QColorSpace>
#include <QFile>
#include <png.h>
#include <zlib.h>
#include <algorithm>
#include <csetjmp>
#include <emmintrin.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <sys/stat.h>

namespace PngRowReader {
namespace {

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

// Averages rows of 8-bit pixels (gray, gray + alpha, RGB or RGBA; alpha
// already premultiplied) into a picture of a smaller or equal size. All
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
        switch (m_channels) {
        case 1: across<1>(); break;
        case 2: across<2>(); break;
        case 3: across<3>(); break;
        default: across<4>(); break;
        }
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
            if constexpr (C == 1) out[j] = qRgb(v[0], v[0], v[0]);
            else if constexpr (C == 2) out[j] = qRgba(v[0], v[0], v[0], v[1]);
            else if constexpr (C == 3) out[j] = qRgb(v[0], v[1], v[2]);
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

// Premultiplies the colour of gray + alpha or RGBA pixels by their alpha.
void premultiply(uint8_t* row, int pixels, int channels) {
    const int colours = channels - 1;
    for (int i = 0; i < pixels; ++i, row += channels) {
        const unsigned a = row[colours];
        if (a == 255) continue;
        for (int c = 0; c < colours; ++c) {
            const unsigned t = row[c] * a + 128;
            row[c] = uint8_t((t + (t >> 8)) >> 8);
        }
    }
}

[[noreturn]] void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

struct Header {
    int width = 0, height = 0, channels = 0;
    bool interlaced = false, oriented = false, srgb = false, icc = false, chromaticities = false;
    QByteArray profile;
    double fileGamma = 0;
    double white[2] = {}, red[2] = {}, green[2] = {}, blue[2] = {};
};

// libpng reports errors by a long jump back here: no object with a
// destructor lives in these two frames.
bool readHeader(png_structp png, png_infop info, Header* h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_uint_32 w = 0, hgt = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &hgt, &depth, &colour, &interlace, nullptr, nullptr);
    h->width = int(std::min<png_uint_32>(w, 0x7fffffff));
    h->height = int(std::min<png_uint_32>(hgt, 0x7fffffff));
    h->interlaced = interlace != PNG_INTERLACE_NONE;
    h->oriented = png_get_valid(png, info, PNG_INFO_eXIf) != 0;
    h->srgb = png_get_valid(png, info, PNG_INFO_sRGB) != 0;
    if (png_get_valid(png, info, PNG_INFO_gAMA)) png_get_gAMA(png, info, &h->fileGamma);
    h->chromaticities = png_get_valid(png, info, PNG_INFO_cHRM) &&
                        png_get_cHRM(png, info, &h->white[0], &h->white[1], &h->red[0], &h->red[1], &h->green[0],
                                     &h->green[1], &h->blue[0], &h->blue[1]);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep data = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &data, &length) && data && length) {
        h->icc = true;
        h->profile = QByteArray(reinterpret_cast<const char*>(data), qsizetype(length));
    }
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_scale_16(png);
    png_read_update_info(png, info);
    h->channels = png_get_channels(png, info);
    return png_get_bit_depth(png, info) == 8 && h->channels >= 1 && h->channels <= 4 &&
           png_get_rowbytes(png, info) == size_t(h->width) * size_t(h->channels);
}

bool readRows(png_structp png, AreaShrinker* shrinker, uint8_t* row, const Header* h) {
    if (setjmp(png_jmpbuf(png))) return false;
    const bool alpha = h->channels == 2 || h->channels == 4;
    for (int y = 0; y < h->height; ++y) {
        png_read_row(png, row, nullptr);
        if (alpha) premultiply(row, h->width, h->channels);
        shrinker->add(row);
    }
    return shrinker->complete();
}

// The colour space the file declares: sRGB, an ICC profile, or a gamma
// with the chromaticities given (sRGB's when none are); none otherwise.
QColorSpace colourSpace(const Header& h) {
    if (h.srgb) return QColorSpace(QColorSpace::SRgb);
    if (h.icc) return QColorSpace::fromIccProfile(h.profile);
    if (h.fileGamma <= 0) return {};
    const float gamma = float(1.0 / h.fileGamma);
    if (h.chromaticities) {
        const auto point = [](const double* xy) { return QPointF(xy[0], xy[1]); };
        QColorSpace cs(point(h.white), point(h.red), point(h.green), point(h.blue), QColorSpace::TransferFunction::Gamma,
                       gamma);
        if (cs.isValid()) return cs;
    }
    return QColorSpace(QColorSpace::Primaries::SRgb, QColorSpace::TransferFunction::Gamma, gamma);
}

// Files of 8-bit RGB or RGBA, by far the most common, are read here
// without libpng, whose build on this system undoes the Paeth filter (the
// one most encoders pick) a byte at a time: that took 40 % of a read.
// Chunks are read and their CRCs checked here, the pixel data inflated with
// zlib a row at a time and unfiltered with SSE2.
namespace direct {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

enum class Outcome { read, failed, declined };

// The pixel data of consecutive IDAT chunks as one stream.
class IdatStream {
public:
    IdatStream(FILE* f, uint32_t firstLength) : m_file(f), m_left(firstLength) {
        m_crc = crc32(0L, reinterpret_cast<const Bytef*>("IDAT"), 4);
    }
    // Up to `capacity` bytes; 0 at the end of the data or on damage.
    size_t read(uint8_t* out, size_t capacity) {
        while (m_left == 0)
            if (!nextChunk()) return 0;
        const size_t want = std::min<size_t>(capacity, m_left);
        const size_t got = std::fread(out, 1, want, m_file);
        if (got != want) return 0;
        m_crc = crc32(m_crc, out, uInt(got));
        m_left -= uint32_t(got);
        return got;
    }
    // Reads the rest of the chunk under way and checks its CRC: the data of
    // the last chunk read from is checked like every other chunk's.
    bool finish() {
        uint8_t skipped[4096];
        while (m_left > 0) {
            const size_t want = std::min<size_t>(sizeof skipped, m_left);
            if (std::fread(skipped, 1, want, m_file) != want) return false;
            m_crc = crc32(m_crc, skipped, uInt(want));
            m_left -= uint32_t(want);
        }
        uint8_t crc[4];
        return std::fread(crc, 1, 4, m_file) == 4 && be32(crc) == uint32_t(m_crc);
    }

private:
    bool nextChunk() {
        uint8_t bytes[12];
        if (std::fread(bytes, 1, 12, m_file) != 12 || be32(bytes) != uint32_t(m_crc)) return false;
        if (std::memcmp(bytes + 8, "IDAT", 4) != 0) return false;
        m_left = be32(bytes + 4);
        if (m_left > 0x7fffffffu) return false;
        m_crc = crc32(0L, bytes + 8, 4);
        return true;
    }
    FILE* m_file;
    uint32_t m_left;
    uLong m_crc;
};

inline __m128i load4(const uint8_t* p) {
    int v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
inline __m128i absolute(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
inline __m128i choose(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// Paeth: one pixel at a time, its channels side by side in 16-bit lanes.
template <int Bpp>
void paeth(uint8_t* row, const uint8_t* prev, size_t n) {
    const __m128i zero = _mm_setzero_si128(), mask = _mm_set1_epi16(0xff);
    __m128i a = zero, c = zero; // left and upper left
    for (size_t i = 0; i < n; i += Bpp) {
        const __m128i b = _mm_unpacklo_epi8(load4(prev + i), zero);
        const __m128i x = _mm_unpacklo_epi8(load4(row + i), zero);
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const __m128i pa = absolute(bc), pb = absolute(ac), pc = absolute(_mm_add_epi16(bc, ac));
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i predictor = choose(notA, choose(_mm_cmpgt_epi16(pb, pc), c, b), a);
        const __m128i value = _mm_and_si128(_mm_add_epi16(x, predictor), mask);
        const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(value, value));
        std::memcpy(row + i, &packed, Bpp);
        a = value;
        c = b;
    }
}

// Undoes a row's filter in place; prev is the row above, unfiltered (zeros
// for the first). Both have 16 bytes to spare after the row.
bool unfilter(int type, uint8_t* row, const uint8_t* prev, size_t n, int bpp) {
    switch (type) {
    case 0: return true;
    case 1:
        for (size_t i = size_t(bpp); i < n; ++i) row[i] = uint8_t(row[i] + row[i - size_t(bpp)]);
        return true;
    case 2: {
        size_t i = 0;
        for (; i + 16 <= n; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(x, b));
        }
        for (; i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
        return true;
    }
    case 3:
        for (size_t i = 0; i < n; ++i) {
            const unsigned left = i >= size_t(bpp) ? row[i - size_t(bpp)] : 0u;
            row[i] = uint8_t(row[i] + ((left + prev[i]) >> 1));
        }
        return true;
    case 4:
        if (bpp == 3) paeth<3>(row, prev, n);
        else paeth<4>(row, prev, n);
        return true;
    default: return false;
    }
}

// Reads the chunks up to the first IDAT into h. Declined for what this
// reader leaves to libpng: other colour types and depths, interlacing, a
// palette, transparency, an ICC profile, an orientation, unknown critical
// chunks.
Outcome readChunks(FILE* f, Header& h, uint32_t& idatLength) {
    bool first = true;
    for (;;) {
        uint8_t head[8];
        if (std::fread(head, 1, 8, f) != 8) return Outcome::failed;
        const uint32_t length = be32(head);
        if (length > 0x7fffffffu) return Outcome::failed;
        const char* type = reinterpret_cast<const char*>(head + 4);
        const auto is = [&](const char* name) { return std::memcmp(type, name, 4) == 0; };
        if (first != is("IHDR")) return Outcome::failed;
        first = false;
        if (is("IDAT")) {
            idatLength = length;
            return Outcome::read;
        }
        const bool kept = is("IHDR") || is("sRGB") || is("gAMA") || is("cHRM");
        if (!kept) {
            if (is("IEND")) return Outcome::failed;
            if (!(type[0] & 0x20) || is("PLTE") || is("tRNS") || is("iCCP") || is("eXIf"))
                return Outcome::declined;
            if (std::fseek(f, long(length) + 4, SEEK_CUR) != 0) return Outcome::failed;
            continue;
        }
        if (length > 64) return Outcome::declined;
        uint8_t data[64 + 4];
        if (std::fread(data, 1, length + 4, f) != length + 4) return Outcome::failed;
        const bool intact = be32(data + length) == uint32_t(crc32(crc32(0L, head + 4, 4), data, length));
        if (is("IHDR")) {
            if (!intact || length != 13) return Outcome::failed;
            const uint32_t w = be32(data), hgt = be32(data + 4);
            if (w == 0 || hgt == 0 || w > 0x7fffffffu || hgt > 0x7fffffffu) return Outcome::failed;
            if (w > PNG_USER_WIDTH_MAX) return Outcome::declined; // libpng refuses it
            if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[10] != 0 || data[11] != 0 || data[12] != 0)
                return Outcome::declined;
            h.width = int(w);
            h.height = int(hgt);
            h.channels = data[9] == 6 ? 4 : 3;
        } else if (!intact) {
            continue; // a damaged ancillary chunk is ignored, as libpng does
        } else if (is("sRGB")) {
            h.srgb = length == 1;
        } else if (is("gAMA") && length == 4) {
            h.fileGamma = be32(data) / 100000.0;
        } else if (is("cHRM") && length == 32) {
            double* values[] = {&h.white[0], &h.white[1], &h.red[0],   &h.red[1],
                                &h.green[0], &h.green[1], &h.blue[0], &h.blue[1]};
            for (int k = 0; k < 8; ++k) *values[k] = be32(data + 4 * k) / 100000.0;
            h.chromaticities = true;
        }
    }
}

bool readRows(FILE* f, uint32_t idatLength, const Header& h, AreaShrinker& shrinker) {
    IdatStream stream(f, idatLength);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    struct Ender {
        z_stream* z;
        ~Ender() { inflateEnd(z); }
    } ender{&z};
    inflateValidate(&z, 0); // each chunk's CRC is checked instead
    const size_t rowBytes = size_t(h.width) * size_t(h.channels);
    std::vector<uint8_t> rows(2 * (rowBytes + 1 + 16), 0);
    uint8_t* current = rows.data();
    uint8_t* previous = rows.data() + rowBytes + 1 + 16;
    std::vector<uint8_t> input(64 * 1024);
    std::vector<uint8_t> straight(h.channels == 4 ? rowBytes : 0);
    for (int y = 0; y < h.height; ++y) {
        z.next_out = current;
        z.avail_out = uInt(rowBytes + 1);
        while (z.avail_out > 0) {
            if (z.avail_in == 0) {
                const size_t got = stream.read(input.data(), input.size());
                if (got == 0) return false;
                z.next_in = input.data();
                z.avail_in = uInt(got);
            }
            const int status = inflate(&z, Z_NO_FLUSH);
            if (status == Z_STREAM_END && z.avail_out > 0) return false;
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return false;
        }
        if (!unfilter(current[0], current + 1, previous + 1, rowBytes, h.channels)) return false;
        if (h.channels == 4) {
            // The next row unfilters against this one as it is in the file.
            std::memcpy(straight.data(), current + 1, rowBytes);
            premultiply(straight.data(), h.width, 4);
            shrinker.add(straight.data());
        } else {
            shrinker.add(current + 1);
        }
        std::swap(current, previous);
    }
    return shrinker.complete() && stream.finish();
}

} // namespace direct

struct Reading {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Reading() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Checks the picture's size, then reads its rows into a thumbnail through
// readInto.
template <typename ReadInto>
std::optional<QImage> shrunk(const Header& h, int maxPixels, qint64 maxDecodedBytes, ReadInto readInto) {
    if (h.width <= 0 || h.height <= 0) return QImage();
    if (qint64(h.width) * h.height * 4 > maxDecodedBytes) return QImage();
    // Left to the general reader: the cases it treats in ways of its own,
    // and pictures so tall that the integer sums could overflow.
    if (h.interlaced || h.oriented || h.height >= (1 << 24)) return std::nullopt;
    const QSize full(h.width, h.height);
    const QSize size = full.width() > maxPixels || full.height() > maxPixels
                           ? full.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1))
                           : full;
    const bool alpha = h.channels == 2 || h.channels == 4;
    QImage out(size, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (out.isNull()) return QImage();
    AreaShrinker shrinker(full, out, h.channels);
    if (!readInto(shrinker)) return QImage();
    out.setColorSpace(colourSpace(h));
    return out;
}

} // namespace

std::optional<QImage> read(const QString& path, int maxPixels, qint64 maxDecodedBytes) {
    if (maxPixels <= 0) return std::nullopt;
    const auto closer = [](FILE* f) { std::fclose(f); };
    std::unique_ptr<FILE, decltype(closer)> file(std::fopen(QFile::encodeName(path).constData(), "rbe"), closer);
    if (!file) return std::nullopt;
    struct stat st;
    if (::fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    png_byte signature[8];
    if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) return std::nullopt;

    Header h;
    uint32_t idatLength = 0;
    switch (direct::readChunks(file.get(), h, idatLength)) {
    case direct::Outcome::failed: return QImage();
    case direct::Outcome::read:
        return shrunk(h, maxPixels, maxDecodedBytes,
                      [&](AreaShrinker& s) { return direct::readRows(file.get(), idatLength, h, s); });
    case direct::Outcome::declined: break;
    }

    h = Header();
    if (std::fseek(file.get(), 8, SEEK_SET) != 0) return QImage();
    Reading r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!r.png) return std::nullopt;
    r.info = png_create_info_struct(r.png);
    if (!r.info) return std::nullopt;
    png_init_io(r.png, file.get());
    png_set_sig_bytes(r.png, 8);
    // Every chunk's CRC is still checked, so damage is still found; the
    // second checksum over the inflated bytes costs about 5 % of a read.
    png_set_option(r.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    if (!readHeader(r.png, r.info, &h)) return QImage();
    return shrunk(h, maxPixels, maxDecodedBytes, [&](AreaShrinker& s) {
        std::vector<uint8_t> row(size_t(h.width) * size_t(h.channels));
        return readRows(r.png, &s, row.data(), &h);
    });
}

} // namespace PngRowReader
