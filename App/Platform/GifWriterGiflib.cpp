// GifWriter on giflib, with palettes from libimagequant.

#include "Platform/GifWriter.h"

#include <QSaveFile>
#include <gif_lib.h>
#include <libimagequant.h>

#include <cstring>
#include <vector>

namespace {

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
        int err = 0;
        m_gif = EGifOpen(m_file.get(), &GiflibWriter::write, &err);
        if (!m_gif) return fail(QString::fromUtf8(GifErrorString(err)));
        m_size = size;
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
        const QImage rgba = pixels.convertToFormat(QImage::Format_RGBA8888);
        const int w = rgba.width(), h = rgba.height();

        // libimagequant reads rows through pointers, so the image's padding is no concern.
        std::vector<const unsigned char*> rows(size_t(h), nullptr);
        for (int y = 0; y < h; ++y) rows[size_t(y)] = rgba.constScanLine(y);
        liq_attr* attr = liq_attr_create();
        if (!attr) return fail(QStringLiteral("Out of memory"));
        liq_set_max_colors(attr, 256);
        liq_set_speed(attr, m_tuning.speed);
        liq_image* image = liq_image_create_rgba_rows(attr, reinterpret_cast<void**>(const_cast<unsigned char**>(rows.data())),
                                                     w, h, 0);
        liq_result* result = nullptr;
        const bool quantised = image && liq_image_quantize(image, attr, &result) == LIQ_OK;
        std::vector<GifByteType> indices(size_t(w) * size_t(h));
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
                        EGifPutImageDesc(m_gif, origin.x(), origin.y(), w, h, false, map) != GIF_ERROR &&
                        EGifPutLine(m_gif, indices.data(), w * h) != GIF_ERROR;
        GifFreeMapObject(map);
        return ok ? true : gifFailed();
    }

    bool finish() override {
        if (!m_gif) return false;
        int err = 0;
        const int closed = EGifCloseFile(m_gif, &err);
        m_gif = nullptr;
        if (closed == GIF_ERROR) {
            m_error = QString::fromUtf8(GifErrorString(err));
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
    bool gifFailed() { return fail(QString::fromUtf8(GifErrorString(m_gif ? m_gif->Error : 0))); }

    Tuning m_tuning;
    std::unique_ptr<QSaveFile> m_file;
    GifFileType* m_gif = nullptr;
    QSize m_size;
    QString m_error;
};

} // namespace

std::unique_ptr<GifWriter> GifWriter::create(Tuning tuning) { return std::make_unique<GiflibWriter>(tuning); }
