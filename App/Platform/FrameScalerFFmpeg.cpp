// Frame scaling with the movie library's scaler.

#include "Platform/MediaModule.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

class FFmpegFrameScaler final : public FrameScalerBackend {
public:
    ~FFmpegFrameScaler() override { sws_freeContext(m_sws); }

    QImage scaled(const QImage& source, QSize size) override {
        m_sws = sws_getCachedContext(m_sws, source.width(), source.height(), AV_PIX_FMT_BGRA, size.width(),
                                     size.height(), AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr);
        if (!m_sws) return source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QImage out(size, QImage::Format_RGB32);
        const uint8_t* src[1] = {source.constBits()};
        const int srcStride[1] = {int(source.bytesPerLine())};
        uint8_t* dst[1] = {out.bits()};
        const int dstStride[1] = {int(out.bytesPerLine())};
        sws_scale(m_sws, src, srcStride, 0, source.height(), dst, dstStride);
        return out;
    }

private:
    SwsContext* m_sws = nullptr;
};

} // namespace

std::unique_ptr<FrameScalerBackend> MediaFFmpeg::createScaler() { return std::make_unique<FFmpegFrameScaler>(); }
