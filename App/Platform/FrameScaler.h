#pragma once
// Resizes a stream of same-sized frames with one reused scaler (area
// averaging when shrinking). Not thread-safe: one per thread.

#include <QImage>
#include <QSize>
#include <memory>

class FrameScalerBackend;

class FrameScaler {
public:
    FrameScaler();
    ~FrameScaler();
    // `image` at `size` as RGB32; the image itself when it already has that size.
    QImage scaled(const QImage& image, QSize size);

private:
    std::unique_ptr<FrameScalerBackend> m_backend; // made on first use
    bool m_unavailable = false;
};

// Lowers the calling thread's scheduling priority for good (used on
// threads kept for background work).
void lowerCurrentThreadPriority();
