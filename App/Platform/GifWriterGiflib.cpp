// GifWriter on giflib, with palettes from libimagequant.

#include "Platform/GifWriter.h"
#include "Platform/SafeFiles.h"

#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <omp.h>
#include <vector>

namespace {

// The library's memory while one writer reduces a frame's colours comes
// from large blocks the writer keeps from frame to frame. Each frame asks
// for tens of megabytes (among them a copy of every pixel as four floats);
// fresh from the system every frame, every page of it was faulted in and
// zeroed again, which took about half of the writer's time.
class BlockCache {
public:
    static constexpr size_t kLarge = size_t(256) << 10; // smaller blocks come and go
    static constexpr size_t kKept = 16;                  // free large blocks kept at most

    ~BlockCache() {
        for (Header* block : m_free) std::free(block);
    }
    // Blocks start with their header, so the library's pointers keep the
    // 16-byte alignment malloc gives.
    struct alignas(16) Header {
        size_t capacity;
    };
    static void* payload(Header* block) { return block + 1; }
    static Header* headerOf(void* p) { return static_cast<Header*>(p) - 1; }

    static Header* fresh(size_t size) {
        auto* block = static_cast<Header*>(std::malloc(sizeof(Header) + size));
        if (block) block->capacity = size;
        return block;
    }
    // The smallest kept block that holds `size`, else a new one.
    Header* take(size_t size) {
        if (size < kLarge) return fresh(size);
        auto best = m_free.end();
        for (auto it = m_free.begin(); it != m_free.end(); ++it)
            if ((*it)->capacity >= size && (best == m_free.end() || (*it)->capacity < (*best)->capacity)) best = it;
        if (best == m_free.end()) return fresh(size);
        Header* block = *best;
        m_free.erase(best);
        return block;
    }
    void give(Header* block) {
        if (block->capacity < kLarge) {
            std::free(block);
            return;
        }
        m_free.push_back(block);
        if (m_free.size() > kKept) {
            // The smallest goes: the frames' large asks only grow with them.
            auto smallest = std::min_element(m_free.begin(), m_free.end(),
                                             [](Header* a, Header* b) { return a->capacity < b->capacity; });
            std::free(*smallest);
            m_free.erase(smallest);
        }
    }

private:
    std::vector<Header*> m_free;
};

// The cache of the writer reducing a frame on this thread; none otherwise
// (blocks then come from and go to malloc directly).
thread_local BlockCache* t_cache = nullptr;

void* cachedMalloc(size_t size) {
    BlockCache::Header* block = t_cache ? t_cache->take(size) : BlockCache::fresh(size);
    return block ? BlockCache::payload(block) : nullptr;
}

void cachedFree(void* p) {
    if (!p) return;
    BlockCache::Header* block = BlockCache::headerOf(p);
    if (t_cache) t_cache->give(block);
    else std::free(block);
}

// Palettes are searched on the calling thread alone: the library's worker
// threads busy-wait between frames, which on a busy machine costs far more
// processor time than they save, and the wait as well. The thread's
// setting is put back for other users of the thread.
struct OneThread {
    const int before = omp_get_max_threads();
    OneThread() { omp_set_num_threads(1); }
    ~OneThread() { omp_set_num_threads(before); }
};

// Makes `cache` the one the library's allocations use on this thread while
// it lives.
struct UsingCache {
    explicit UsingCache(BlockCache* cache) : before(t_cache) { t_cache = cache; }
    ~UsingCache() { t_cache = before; }
    BlockCache* before;
};

class GiflibWriter final : public GifWriter {
public:
    explicit GiflibWriter(Tuning tuning) : m_tuning(tuning) {}
    ~GiflibWriter() override { cancel(); }

    bool open(const QString& path, QSize size) override {
        cancel();
        if (size.width() < 1 || size.height() < 1 || size.width() > kMaxSide || size.height() > kMaxSide)
            return fail(QStringLiteral("A GIF cannot be %1 × %2 pixels").arg(size.width()).arg(size.height()));
        // Recordings are private to the user, like the folders they go to.
        m_file = std::make_unique<SafeFiles::AtomicFile>(
            path, SafeFiles::WriteOptions{SafeFiles::Access::owner, SafeFiles::Flush::no, true});
        if (!m_file->open()) return fail(m_file->errorString());
        int err = 0;
        m_gif = EGifOpen(m_file.get(), &GiflibWriter::write, &err);
        if (!m_gif) return fail(QString::fromUtf8(GifErrorString(err)));
        m_size = size;
        m_canvas = QImage(size, QImage::Format_RGBA8888);
        m_canvas.fill(Qt::transparent);
        EGifSetGifVersion(m_gif, true);
        // The screen's description (with the shared palette, when there is
        // one) is written with the first frame.
        return true;
    }

    bool addPaletteSample(const QImage& pixels) override {
        if (!m_gif || m_headerWritten) return fail(QStringLiteral("A palette sample comes too late"));
        if (pixels.isNull()) return true;
        QImage rgba = pixels.convertToFormat(QImage::Format_RGBA8888);
        const OneThread oneThread;
        const UsingCache usingCache(&m_blocks);
        if (!m_shared.attr) {
            m_shared.attr = liq_attr_create_with_allocator(cachedMalloc, cachedFree);
            if (!m_shared.attr) return fail(QStringLiteral("Out of memory"));
            liq_set_max_colors(m_shared.attr, 256);
            liq_set_speed(m_shared.attr, m_tuning.sharedSpeed);
            liq_set_quality(m_shared.attr, 0, m_tuning.quality);
            m_shared.histogram = liq_histogram_create(m_shared.attr);
            if (!m_shared.histogram) return fail(QStringLiteral("Out of memory"));
        }
        std::vector<unsigned char*> rows(static_cast<size_t>(rgba.height()));
        for (int y = 0; y < rgba.height(); ++y) rows[size_t(y)] = rgba.scanLine(y);
        liq_image* image =
            liq_image_create_rgba_rows(m_shared.attr, reinterpret_cast<void**>(rows.data()), rgba.width(), rgba.height(), 0);
        const bool added = image && liq_histogram_add_image(m_shared.histogram, m_shared.attr, image) == LIQ_OK;
        if (image) liq_image_destroy(image);
        return added ? true : fail(QStringLiteral("The frame's colours could not be counted"));
    }

    bool addFrame(const QImage& pixels, QPoint origin, int delay) override {
        if (!m_gif) return fail(QStringLiteral("The GIF is not open"));
        if (pixels.isNull() || origin.x() < 0 || origin.y() < 0 || origin.x() + pixels.width() > m_size.width() ||
            origin.y() + pixels.height() > m_size.height())
            return fail(QStringLiteral("The frame does not fit the GIF"));
        if (!m_headerWritten && !writeHeader()) return false;
        if (m_shared.result) return addSharedFrame(pixels, origin, delay);
        QImage rgba = pixels.convertToFormat(QImage::Format_RGBA8888);
        // Pixels that already show exactly are left to the canvas, and only
        // the rectangle around the others is stored.
        const QRect opaque = clearShownPixels(rgba, origin);
        if (opaque.isEmpty()) return putFrame({0}, {{0, 0, 0}, {0, 0, 0}}, 0, QRect(origin, QSize(1, 1)), delay);
        if (opaque != rgba.rect()) rgba = rgba.copy(opaque);
        const QRect area = opaque.translated(origin);
        const int w = area.width(), h = area.height();

        // libimagequant reads rows through pointers, so padding is no concern.
        std::vector<unsigned char*> rows(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) rows[size_t(y)] = rgba.scanLine(y);
        const OneThread oneThread;
        const UsingCache usingCache(&m_blocks);
        liq_attr* attr = liq_attr_create_with_allocator(cachedMalloc, cachedFree);
        if (!attr) return fail(QStringLiteral("Out of memory"));
        liq_set_max_colors(attr, 256);
        liq_set_speed(attr, m_tuning.speed);
        liq_set_quality(attr, 0, m_tuning.quality);
        liq_image* image = liq_image_create_rgba_rows(attr, reinterpret_cast<void**>(rows.data()), w, h, 0);
        // A palette entry for "keep the canvas" from the start, rather than
        // left to the colour search, gives markedly smaller files.
        const bool ready = image && liq_image_add_fixed_color(image, liq_color{0, 0, 0, 0}) == LIQ_OK;
        liq_result* result = nullptr;
        const bool quantised = ready && liq_image_quantize(image, attr, &result) == LIQ_OK;
        std::vector<GifByteType>& indices = m_indices;
        indices.resize(size_t(w) * size_t(h));
        std::vector<GifColorType> colours;
        int transparent = NO_TRANSPARENT_COLOR;
        bool remapped = false;
        if (quantised) {
            liq_set_dithering_level(result, m_tuning.dithering);
            remapped = liq_write_remapped_image(result, image, indices.data(), indices.size()) == LIQ_OK;
            const liq_palette* palette = liq_get_palette(result);
            std::vector<GifByteType> map(palette->count);
            for (unsigned i = 0; i < palette->count; ++i) {
                const liq_color c = palette->entries[i];
                if (c.a < 128) {
                    // Every see-through entry becomes the one transparent index.
                    if (transparent == NO_TRANSPARENT_COLOR) {
                        transparent = int(colours.size());
                        colours.push_back({0, 0, 0});
                    }
                    map[i] = GifByteType(transparent);
                } else {
                    map[i] = GifByteType(colours.size());
                    colours.push_back({c.r, c.g, c.b});
                }
            }
            for (GifByteType& px : indices) px = map[px];
        }
        if (result) liq_result_destroy(result);
        if (image) liq_image_destroy(image);
        liq_attr_destroy(attr);
        if (!quantised || !remapped) return fail(QStringLiteral("The frame's colours could not be reduced"));

        // What a viewer shows from now on.
        for (int y = 0; y < h; ++y) {
            const GifByteType* row = indices.data() + size_t(y) * size_t(w);
            uchar* shown = m_canvas.scanLine(area.y() + y) + size_t(area.x()) * 4;
            for (int x = 0; x < w; ++x, shown += 4) {
                if (row[x] == transparent) continue;
                const GifColorType c = colours[row[x]];
                shown[0] = c.Red;
                shown[1] = c.Green;
                shown[2] = c.Blue;
                shown[3] = 255;
            }
        }
        return putFrame(indices, std::move(colours), transparent, area, delay);
    }

    // Makes the pixels of `rgba` (placed at `origin`) that the canvas already
    // shows exactly transparent, and returns the rectangle of those left
    // opaque (empty when none is).
    QRect clearShownPixels(QImage& rgba, QPoint origin) const {
        int left = rgba.width(), right = -1, top = -1, bottom = -1;
        for (int y = 0; y < rgba.height(); ++y) {
            uchar* bytes = rgba.scanLine(y);
            auto* p = reinterpret_cast<quint32*>(bytes);
            const auto* shown = reinterpret_cast<const quint32*>(m_canvas.constScanLine(origin.y() + y)) + origin.x();
            for (int x = 0; x < rgba.width(); ++x) {
                if (bytes[4 * x + 3] == 0) continue; // alpha, the last of R, G, B, A
                if (p[x] == shown[x]) {
                    p[x] = 0;
                    continue;
                }
                left = std::min(left, x);
                right = std::max(right, x);
                if (top < 0) top = y;
                bottom = y;
            }
        }
        return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
    }

    // Writes one frame; with no `colours`, it draws from the file's palette.
    bool putFrame(const std::vector<GifByteType>& indices, std::vector<GifColorType> colours, int transparent,
                  const QRect& area, int delay) {
        ColorMapObject* map = nullptr;
        if (!colours.empty()) {
            const int bits = std::max(1, GifBitSize(int(colours.size())));
            colours.resize(size_t(1) << bits, GifColorType{0, 0, 0});
            map = GifMakeMapObject(int(colours.size()), colours.data());
            if (!map) return fail(QStringLiteral("Out of memory"));
        }

        GraphicsControlBlock gcb;
        gcb.DisposalMode = DISPOSE_DO_NOT;
        gcb.UserInputFlag = false;
        gcb.DelayTime = std::clamp(delay, 1, kMaxDelay);
        gcb.TransparentColor = transparent;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        const bool ok = EGifPutExtension(m_gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) != GIF_ERROR &&
                        EGifPutImageDesc(m_gif, area.x(), area.y(), area.width(), area.height(), false, map) != GIF_ERROR &&
                        EGifPutLine(m_gif, const_cast<GifByteType*>(indices.data()), area.width() * area.height()) != GIF_ERROR;
        if (map) GifFreeMapObject(map);
        return ok ? true : gifFailed();
    }

    bool finish() override {
        if (!m_gif) return false;
        if (!m_headerWritten && !writeHeader()) {
            cancel();
            return false;
        }
        m_shared.release();
        int err = 0;
        const int closed = EGifCloseFile(m_gif, &err);
        m_gif = nullptr;
        if (closed == GIF_ERROR) {
            m_error = m_file && m_file->error() ? m_file->errorString() : QString::fromUtf8(GifErrorString(err));
            m_file.reset();
            return false;
        }
        const bool committed = m_file->commit();
        if (!committed) m_error = m_file->errorString();
        m_file.reset();
        return committed;
    }

    void cancel() override {
        m_shared.release();
        m_headerWritten = false;
        if (m_gif) {
            int err = 0;
            EGifCloseFile(m_gif, &err);
            m_gif = nullptr;
        }
        m_file.reset(); // the temporary file goes with it
    }

    QString error() const override { return m_error; }

    // The screen's description and the loop, before the first frame: with
    // palette samples given, the palette is made now and described as the
    // file's own.
    bool writeHeader() {
        ColorMapObject* global = nullptr;
        if (m_shared.histogram) {
            if (!makeSharedPalette()) return false;
            std::vector<GifColorType> colours = m_shared.colours;
            const int bits = std::max(1, GifBitSize(int(colours.size())));
            colours.resize(size_t(1) << bits, GifColorType{0, 0, 0});
            global = GifMakeMapObject(int(colours.size()), colours.data());
            if (!global) return fail(QStringLiteral("Out of memory"));
        }
        const bool described = EGifPutScreenDesc(m_gif, m_size.width(), m_size.height(), 8, 0, global) != GIF_ERROR;
        if (global) GifFreeMapObject(global);
        if (!described) return gifFailed();
        // Loop forever.
        static const unsigned char app[] = "NETSCAPE2.0";
        static const unsigned char loop[] = {1, 0, 0};
        if (EGifPutExtensionLeader(m_gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(m_gif, 11, app) == GIF_ERROR || EGifPutExtensionBlock(m_gif, 3, loop) == GIF_ERROR ||
            EGifPutExtensionTrailer(m_gif) == GIF_ERROR)
            return gifFailed();
        m_headerWritten = true;
        return true;
    }

    bool makeSharedPalette() {
        const OneThread oneThread;
        const UsingCache usingCache(&m_blocks);
        // An entry for "keep the canvas", as with palettes per frame.
        if (liq_histogram_add_fixed_color(m_shared.histogram, liq_color{0, 0, 0, 0}, 0) != LIQ_OK ||
            liq_histogram_quantize(m_shared.histogram, m_shared.attr, &m_shared.result) != LIQ_OK)
            return fail(QStringLiteral("The GIF's colours could not be reduced"));
        liq_set_dithering_level(m_shared.result, m_tuning.sharedDithering);
        const liq_palette* palette = liq_get_palette(m_shared.result);
        m_shared.map.assign(palette->count, 0);
        for (unsigned i = 0; i < palette->count; ++i) {
            const liq_color c = palette->entries[i];
            if (c.a < 128) {
                if (m_shared.transparent < 0) {
                    m_shared.transparent = int(m_shared.colours.size());
                    m_shared.colours.push_back({0, 0, 0});
                }
                m_shared.map[i] = GifByteType(m_shared.transparent);
            } else {
                m_shared.map[i] = GifByteType(m_shared.colours.size());
                m_shared.colours.push_back({c.r, c.g, c.b});
            }
        }
        if (m_shared.transparent < 0) { // the palette is full of opaque colours
            return fail(QStringLiteral("The GIF's colours could not be reduced"));
        }
        m_shown.assign(size_t(m_size.width()) * size_t(m_size.height()), GifByteType(m_shared.transparent));
        return true;
    }

    // A frame on the shared palette: its pixels remapped (the opaque ones
    // dithered), then every pixel whose index the canvas already shows left
    // to it, and only the rectangle around the rest stored.
    bool addSharedFrame(const QImage& pixels, QPoint origin, int delay) {
        QImage rgba = pixels.convertToFormat(QImage::Format_RGBA8888);
        const int w = rgba.width(), h = rgba.height();
        std::vector<unsigned char*> rows(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) rows[size_t(y)] = rgba.scanLine(y);
        std::vector<GifByteType>& indices = m_indices;
        indices.resize(size_t(w) * size_t(h));
        bool remapped = false;
        {
            const OneThread oneThread;
            const UsingCache usingCache(&m_blocks);
            liq_image* image = liq_image_create_rgba_rows(m_shared.attr, reinterpret_cast<void**>(rows.data()), w, h, 0);
            remapped = image && liq_write_remapped_image(m_shared.result, image, indices.data(), indices.size()) == LIQ_OK;
            if (image) liq_image_destroy(image);
        }
        if (!remapped) return fail(QStringLiteral("The frame's colours could not be reduced"));
        const GifByteType keep = GifByteType(m_shared.transparent);
        int left = w, right = -1, top = -1, bottom = -1;
        for (int y = 0; y < h; ++y) {
            GifByteType* row = indices.data() + size_t(y) * size_t(w);
            const uchar* source = rgba.constScanLine(y);
            GifByteType* shown = m_shown.data() + size_t(origin.y() + y) * size_t(m_size.width()) + size_t(origin.x());
            for (int x = 0; x < w; ++x) {
                GifByteType& px = row[x];
                px = source[4 * x + 3] == 0 ? keep : m_shared.map[px];
                if (px == keep) continue;
                if (px == shown[x]) {
                    px = keep;
                    continue;
                }
                shown[x] = px;
                left = std::min(left, x);
                right = std::max(right, x);
                if (top < 0) top = y;
                bottom = y;
            }
        }
        if (top < 0) return putFrame({keep}, {}, keep, QRect(origin, QSize(1, 1)), delay);
        const QRect box(QPoint(left, top), QPoint(right, bottom));
        if (box != QRect(0, 0, w, h)) {
            // Rows of the box, packed.
            std::vector<GifByteType> boxed(size_t(box.width()) * size_t(box.height()));
            for (int y = 0; y < box.height(); ++y)
                std::memcpy(boxed.data() + size_t(y) * size_t(box.width()),
                            indices.data() + size_t(box.y() + y) * size_t(w) + size_t(box.x()), size_t(box.width()));
            indices.swap(boxed);
        }
        return putFrame(indices, {}, keep, box.translated(origin), delay);
    }

private:
    static int write(GifFileType* gif, const GifByteType* bytes, int length) {
        auto* file = static_cast<SafeFiles::AtomicFile*>(gif->UserData);
        return file->write(reinterpret_cast<const char*>(bytes), length) ? length : 0;
    }
    bool fail(const QString& message) {
        m_error = message;
        return false;
    }
    // A failed write names the file's own reason ("No space left on
    // device"), not giflib's "Failed to write to given file".
    bool gifFailed() {
        if (m_file && m_file->error()) return fail(m_file->errorString());
        return fail(QString::fromUtf8(GifErrorString(m_gif ? m_gif->Error : 0)));
    }

    Tuning m_tuning;
    std::unique_ptr<SafeFiles::AtomicFile> m_file;
    GifFileType* m_gif = nullptr;
    QSize m_size;
    QImage m_canvas; // what a viewer shows after the frames written so far
    QString m_error;
    BlockCache m_blocks;                // the colour reduction's memory, kept between frames
    std::vector<GifByteType> m_indices; // the frame's palette indices, kept between frames
    bool m_headerWritten = false;
    // The palette for the whole file, from samples.
    struct Shared {
        liq_attr* attr = nullptr;
        liq_histogram* histogram = nullptr;
        liq_result* result = nullptr;
        std::vector<GifByteType> map;       // the library's index -> the file's
        std::vector<GifColorType> colours;  // the file's palette
        int transparent = -1;
        void release() {
            if (result) liq_result_destroy(result);
            if (histogram) liq_histogram_destroy(histogram);
            if (attr) liq_attr_destroy(attr);
            *this = Shared{};
        }
    } m_shared;
    std::vector<GifByteType> m_shown; // with the shared palette: the index each pixel shows
};

} // namespace

std::unique_ptr<GifWriter> GifWriter::create(Tuning tuning) { return std::make_unique<GiflibWriter>(tuning); }
