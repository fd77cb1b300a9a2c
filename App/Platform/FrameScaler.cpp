#include "Platform/FrameScaler.h"

#include "Platform/Error.h"
#include "Platform/MediaModule.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

FrameScaler::FrameScaler() = default;
FrameScaler::~FrameScaler() = default;

QImage FrameScaler::scaled(const QImage& image, QSize size) {
    if (image.isNull() || size.isEmpty()) return {};
    const QImage source = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                              ? image
                              : image.convertToFormat(QImage::Format_RGB32);
    if (source.size() == size) return source;
    if (!m_backend && !m_unavailable) {
        try {
            m_backend = mediaModule().createScaler();
        } catch (const AppError&) {
            m_unavailable = true; // the toolkit's scaling serves (the loader said why)
        }
    }
    if (!m_backend) return source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return m_backend->scaled(source, size);
}

void lowerCurrentThreadPriority() {
    // Linux keeps a nice value per thread.
    const auto tid = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && current < 10) ::setpriority(PRIO_PROCESS, tid, 10);
}
