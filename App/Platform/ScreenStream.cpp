#include "Platform/ScreenStream.h"

#include <QColor>
#include <atomic>
#include <mutex>
#include <thread>
#include <time.h>

namespace {
std::function<std::unique_ptr<ScreenStream>()>& streamFactory() {
    static std::function<std::unique_ptr<ScreenStream>()> f;
    return f;
}
} // namespace

std::unique_ptr<ScreenStream> createSystemScreenStream();

std::unique_ptr<ScreenStream> ScreenStream::create() {
    if (streamFactory()) return streamFactory()();
    return createSystemScreenStream();
}

bool ScreenStream::keepsWholeWindow(const QSize& window, const QSize& screens) {
    return qint64(window.width()) * window.height() <= 2 * qint64(screens.width()) * screens.height();
}

QRect ScreenStream::recordedPartOfWindow(const QRect& window, const QRect& screens) {
    return keepsWholeWindow(window.size(), screens.size()) ? window : window.intersected(screens);
}

void ScreenStream::setFactory(std::function<std::unique_ptr<ScreenStream>()> f) { streamFactory() = std::move(f); }

struct FakeScreenStream::Shared {
    std::mutex mutex;
    std::atomic_bool running{false};
    std::atomic_bool ended{false};
    StreamSettings settings;
    FrameHandler onFrame;
    StopHandler onStopped;
    std::thread thread;
};

void FakeScreenStream::start(const StreamSettings& settings, FrameHandler onFrame, StopHandler onStopped) {
    shared = std::make_shared<Shared>();
    shared->settings = settings;
    shared->onFrame = std::move(onFrame);
    shared->onStopped = std::move(onStopped);
    shared->running = true;
    auto s = shared;
    s->thread = std::thread([s] {
        const QSize size = s->settings.windowId ? QSize(320, 240) : s->settings.area.size();
        QImage image(size.expandedTo(QSize(2, 2)), QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        const qint64 start = monotonicNs();
        const qint64 period = 1000000000LL / std::max(1, s->settings.fps);
        for (qint64 i = 0; s->running; ++i) {
            const qint64 t = start + i * period;
            timespec ts{time_t(t / 1000000000LL), long(t % 1000000000LL)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
            if (!s->running) break;
            if (s->ended) {
                s->running = false;
                s->onStopped(QStringLiteral("ended"));
                break;
            }
            s->onFrame(StreamFrame{image, i, t});
        }
    });
}

void FakeScreenStream::stop() {
    if (!shared) return;
    shared->running = false;
    if (shared->thread.joinable()) shared->thread.join();
}

void FakeScreenStream::setExcluded(const QList<quint32>& windows) {
    if (!shared) return;
    std::lock_guard lock(shared->mutex);
    shared->settings.excluded = windows;
}

void FakeScreenStream::endByItself() {
    if (shared) shared->ended = true;
}
