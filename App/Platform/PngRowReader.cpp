#include "Platform/PngRowReader.h"

#include <QColorSpace>
#include <QFile>
#include <png.h>
#include <algorithm>
#include <csetjmp>
#include <emmintrin.h>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>
#include <sys/stat.h>

namespace PngRowReader {
namespace {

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
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
            const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
            const __m128i words[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                      _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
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
            const __m128i zero = _mm_setzero_si128(), w = _mm_set1_epi32(int(weight));
            for (; i + 16 <= n; i += 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
                const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
                const __m128i words[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                          _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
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

struct Reading {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Reading() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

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

    Header h;
    if (!readHeader(r.png, r.info, &h)) return QImage();
    if (h.width <= 0 || h.height <= 0) return QImage();
    if (qint64(h.width) * h.height * 4 > maxDecodedBytes) return QImage();
    // Left to the general reader: the cases it treats in ways of its own,
    // and pictures so tall that the integer sums could overflow.
    if (h.interlaced || h.oriented) return std::nullopt;
    const QSize full(h.width, h.height);
    const QSize size = full.width() > maxPixels || full.height() > maxPixels
                           ? full.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1))
                           : full;
    if (h.height >= (1 << 24)) return std::nullopt;

    const bool alpha = h.channels == 2 || h.channels == 4;
    QImage out(size, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (out.isNull()) return QImage();
    AreaShrinker shrinker(full, out, h.channels);
    std::vector<uint8_t> row(size_t(h.width) * size_t(h.channels));
    if (!readRows(r.png, &shrinker, row.data(), &h)) return QImage();
    out.setColorSpace(colourSpace(h));
    return out;
}

} // namespace PngRowReader
