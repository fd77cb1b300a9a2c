#include "Recording/RecorderFeatures.h"

#include "Platform/FrameScaler.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Task.h"
#include "Platform/WindowList.h"
#include "Recording/ClickTracking.h"
#include "Recording/CursorRecorder.h"
#include "Recording/GIFEncoder.h"
#include "Recording/KeystrokeOverlay.h"
#include "Recording/ScreenRecorder.h"
#include "Recording/StudioGIF.h"
#include "Recording/Studio/WebcamComposer.h"
#include "Recording/VoiceCleaner.h"
#include "Recording/VoiceLeveler.h"

#include <QPointer>
#include <map>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace RecorderFeatures {

namespace {

// Recovered recordings are encoded on a thread of their own at low priority.
QThreadPool& backgroundPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

QCoro::Task<bool> encodeGIF(QString framesDir, int fps, QString output, GIFQuality quality, bool background) {
    if (background) {
        auto future = QtConcurrent::run(&backgroundPool(), [framesDir, fps, output, quality] {
            lowerCurrentThreadPriority();
            return GIFEncoder::encode(framesDir, fps, output, quality);
        });
        const bool encoded = co_await future;
        co_return encoded;
    }
    auto encoding = runBlocking([framesDir, fps, output, quality] { return GIFEncoder::encode(framesDir, fps, output, quality); });
    const bool encoded = co_await std::move(encoding);
    co_return encoded;
}

// What accompanies one recording.
struct Companions {
    std::unique_ptr<ClickHighlighter> highlighter;
    std::unique_ptr<KeystrokeOverlay> keystrokes;
    std::unique_ptr<ClickTracker> clicks;
    std::unique_ptr<CursorRecorder> cursor;
};

std::map<const ScreenRecorder*, Companions>& running() {
    static std::map<const ScreenRecorder*, Companions> all;
    return all;
}

void startCompanions(ScreenRecorder& recorder, QRectF area, bool gif) {
    const std::optional<ScreenRecorder::Source> source = recorder.recordingSource();
    if (!source) return;
    Companions c;
    const RecordingOptions& options = recorder.options();
    const QRectF display = source->display.frame;
    if (options.showClicks) {
        c.highlighter = std::make_unique<ClickHighlighter>(display);
        c.highlighter->start();
    }
    if (options.showKeystrokes && PermissionProbe::current().accessibility()) {
        c.keystrokes = std::make_unique<KeystrokeOverlay>(display);
        c.keystrokes->start();
    }
    // Pointer and clicks are tracked for movies (a plain GIF has no timeline).
    if (!gif) {
        std::shared_ptr<RecordingRegion> region;
        if (source->kind == ScreenRecorder::Source::Kind::window) {
            QRectF frame(display.topLeft(), source->windowSize);
            region = std::make_shared<RecordingRegion>(source->windowId, frame);
        } else {
            region = std::make_shared<RecordingRegion>(area);
        }
        c.clicks = std::make_unique<ClickTracker>(recorder, region);
        QPointer<ScreenRecorder> weak(&recorder);
        c.cursor = std::make_unique<CursorRecorder>(
            region, [weak] { return weak ? weak->elapsed() : 0.0; },
            [weak] { return weak && weak->state() == ScreenRecorder::State::recording; }, options.studio);
        c.cursor->start();
    }
    running()[&recorder] = std::move(c);
}

void stopCompanions(ScreenRecorder& recorder, RecordingTimeline& timeline) {
    auto it = running().find(&recorder);
    if (it == running().end()) return;
    Companions c = std::move(it->second);
    running().erase(it);
    if (c.highlighter) c.highlighter->stop();
    if (c.keystrokes) c.keystrokes->stop();
    if (c.clicks) {
        c.clicks->stop();
        timeline.clicks = c.clicks->marks();
        timeline.clicksTracked = c.clicks->tracked();
    }
    if (c.cursor) {
        c.cursor->stop();
        timeline.cursor = c.cursor->samples();
        timeline.cursorShapes = c.cursor->shapes();
    }
}

// The camera drawn into the finished screen movie.
QCoro::Task<std::optional<QString>> burnInCamera(QString movie, QString camera, RecordingTimeline timeline) {
    auto burning = WebcamComposer::burnIn(std::move(movie), std::move(camera), std::move(timeline));
    co_return co_await std::move(burning);
}

} // namespace

ScreenRecorder::Hooks all() {
    ScreenRecorder::Hooks hooks;
    hooks.encodeGIF = &encodeGIF;
    hooks.stopEncoding = &GIFEncoder::stopAll;
    hooks.renderStudioGIF = &StudioGIF::render;
    hooks.levelVoice = [](QString movie, bool mono, bool clean) {
        return VoiceLeveler::process(std::move(movie), mono, clean && VoiceCleaner::isAvailable());
    };
    hooks.startCompanions = &startCompanions;
    hooks.stopCompanions = &stopCompanions;
    hooks.burnInCamera = &burnInCamera;
    return hooks;
}

void install() { ScreenRecorder::hooks() = all(); }

} // namespace RecorderFeatures
