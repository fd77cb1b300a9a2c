#include "Platform/FrameScaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

struct FrameScaler::Context {
    SwsContext* sws = nullptr;
    ~Context() { sws_freeContext(sws); }
};

FrameScaler::FrameScaler() : m_context(std::make_unique<Context>()) {}
FrameScaler::~FrameScaler() = default;

QImage FrameScaler::scaled(const QImage& image, QSize size) {
    if (image.isNull() || size.isEmpty()) return {};
    const QImage source = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                              ? image
                              : image.convertToFormat(QImage::Format_RGB32);
    if (source.size() == size) return source;
    m_context->sws = sws_getCachedContext(m_context->sws, source.width(), source.height(), AV_PIX_FMT_BGRA, size.width(),
                                          size.height(), AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr);
    if (!m_context->sws) return source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out(size, QImage::Format_RGB32);
    const uint8_t* src[1] = {source.constBits()};
    const int srcStride[1] = {int(source.bytesPerLine())};
    uint8_t* dst[1] = {out.bits()};
    const int dstStride[1] = {int(out.bytesPerLine())};
    sws_scale(m_context->sws, src, srcStride, 0, source.height(), dst, dstStride);
    return out;
}

void lowerCurrentThreadPriority() {
    // Linux keeps a nice value per thread.
    const auto tid = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && current < 10) ::setpriority(PRIO_PROCESS, tid, 10);
}
