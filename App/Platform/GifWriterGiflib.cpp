// GifWriter on giflib, with palettes from libimagequant.

#include "Platform/GifWriter.h"

#include <QSaveFile>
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
        m_file = std::make_unique<QSaveFile>(path);
        if (!m_file->open(QIODevice::WriteOnly)) return fail(m_file->errorString());
        // Recordings are private to the user, like the folders they go to.
        m_file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        int err = 0;
        m_gif = EGifOpen(m_file.get(), &GiflibWriter::write, &err);
        if (!m_gif) return fail(QString::fromUtf8(GifErrorString(err)));
        m_size = size;
        m_canvas = QImage(size, QImage::Format_RGBA8888);
        m_canvas.fill(Qt::transparent);
        EGifSetGifVersion(m_gif, true);
        if (EGifPutScreenDesc(m_gif, size.width(), size.height(), 8, 0, nullptr) == GIF_ERROR) return gifFailed();
        // Loop forever.
        static const unsigned char app[] = "NETSCAPE2.0";
        static const unsigned char loop[] = {1, 0, 0};
        if (EGifPutExtensionLeader(m_gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(m_gif, 11, app) == GIF_ERROR || EGifPutExtensionBlock(m_gif, 3, loop) == GIF_ERROR ||
            EGifPutExtensionTrailer(m_gif) == GIF_ERROR)
            return gifFailed();
        return true;
    }

    bool addFrame(const QImage& pixels, QPoint origin, int delay) override {
        if (!m_gif) return fail(QStringLiteral("The GIF is not open"));
        if (pixels.isNull() || origin.x() < 0 || origin.y() < 0 || origin.x() + pixels.width() > m_size.width() ||
            origin.y() + pixels.height() > m_size.height())
            return fail(QStringLiteral("The frame does not fit the GIF"));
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
        // Palettes are searched on this thread alone: the library's worker
        // threads busy-wait between frames, which on a busy machine costs far
        // more processor time than they save, and the wait as well. The
        // thread's setting is put back for other users of the thread.
        struct OneThread {
            const int before = omp_get_max_threads();
            OneThread() { omp_set_num_threads(1); }
            ~OneThread() { omp_set_num_threads(before); }
        } oneThread;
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

    bool putFrame(const std::vector<GifByteType>& indices, std::vector<GifColorType> colours, int transparent,
                  const QRect& area, int delay) {
        const int bits = std::max(1, GifBitSize(int(colours.size())));
        colours.resize(size_t(1) << bits, GifColorType{0, 0, 0});
        ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
        if (!map) return fail(QStringLiteral("Out of memory"));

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
        GifFreeMapObject(map);
        return ok ? true : gifFailed();
    }

    bool finish() override {
        if (!m_gif) return false;
        int err = 0;
        const int closed = EGifCloseFile(m_gif, &err);
        m_gif = nullptr;
        if (closed == GIF_ERROR) {
            m_error = m_file && m_file->error() != QFileDevice::NoError ? m_file->errorString()
                                                                         : QString::fromUtf8(GifErrorString(err));
            m_file.reset();
            return false;
        }
        const bool committed = m_file->commit();
        if (!committed) m_error = m_file->errorString();
        m_file.reset();
        return committed;
    }

    void cancel() override {
        if (m_gif) {
            int err = 0;
            EGifCloseFile(m_gif, &err);
            m_gif = nullptr;
        }
        if (m_file) m_file->cancelWriting();
        m_file.reset(); // the temporary file goes with it
    }

    QString error() const override { return m_error; }

private:
    static int write(GifFileType* gif, const GifByteType* bytes, int length) {
        auto* file = static_cast<QSaveFile*>(gif->UserData);
        return int(file->write(reinterpret_cast<const char*>(bytes), length));
    }
    bool fail(const QString& message) {
        m_error = message;
        return false;
    }
    // A failed write names the file's own reason ("No space left on
    // device"), not giflib's "Failed to write to given file".
    bool gifFailed() {
        if (m_file && m_file->error() != QFileDevice::NoError) return fail(m_file->errorString());
        return fail(QString::fromUtf8(GifErrorString(m_gif ? m_gif->Error : 0)));
    }

    Tuning m_tuning;
    std::unique_ptr<QSaveFile> m_file;
    GifFileType* m_gif = nullptr;
    QSize m_size;
    QImage m_canvas; // what a viewer shows after the frames written so far
    QString m_error;
    BlockCache m_blocks;                // the colour reduction's memory, kept between frames
    std::vector<GifByteType> m_indices; // the frame's palette indices, kept between frames
};

} // namespace

std::unique_ptr<GifWriter> GifWriter::create(Tuning tuning) { return std::make_unique<GiflibWriter>(tuning); }
