#include "Recording/StudioGIF.h"

#include "Capture/OutputPipeline.h"
#include "Platform/Error.h"
#include "Platform/MediaProbe.h"
#include "Platform/Task.h"
#include "Recording/Studio/StudioScene.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/Timeline/ZoomTrack.h"
#include "Recording/VideoEditorModel.h"
#include "Shell/Toast.h"

#include <QFile>

namespace StudioGIF {

namespace {

constexpr double kZoomLevel = 2.0;
constexpr double kZoomHold = 1.6;

} // namespace

StudioStyle style() { return VideoEditorModel::studioLook(); }

QCoro::Task<QString> make(QString movie, RecordingTimeline timeline, RecordingOptions options, double length) {
    // Zooms on the clicks, the fixed look, then the scene.
    std::optional<ZoomTrack> zoom = ZoomTrack::automatic(timeline.clicks, kZoomLevel, kZoomHold, length);
    if (zoom->keyframes.empty()) zoom.reset();
    auto making = StudioScene::make(movie, style(), zoom, timeline, 0, 2.0 * options.gifMaxWidth);
    const std::shared_ptr<const StudioScene> scene = co_await std::move(making);
    // The styled movie, silent and without camera, then its GIF; the
    // styled movie goes either way.
    auto exporting =
        VideoEditorModel::exportTrimmed(movie, 0, length, true, 1.0, QStringLiteral("HighestQuality"), scene, std::nullopt);
    const QString styled = co_await std::move(exporting);
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } removeStyled{styled};
    auto converting =
        VideoEditorModel::gifFromVideo(styled, 0, length, options.gifFPS, options.gifMaxWidth, options.gifQuality);
    co_return co_await std::move(converting);
}

QCoro::Task<std::optional<QString>> render(QString movie, RecordingTimeline timeline, RecordingOptions options,
                                           DeliveryOptions delivery) {
    // Say that something is happening: the rendering takes a while.
    Toast::show(QStringLiteral("Making the GIF…"), Toast::kSeconds);

    // The movie's length; 0 when it cannot be read (the export then
    // says what is wrong).
    auto probing = runBlocking([movie] { return MediaProbe::probe(movie).duration.value_or(0); });
    const double length = co_await std::move(probing);

    // Zoom, style, scene, styled movie, GIF.
    QString gif, failure;
    bool cancelled = false;
    try {
        auto making = make(movie, timeline, options, length);
        gif = co_await std::move(making);
    } catch (const CancelledError&) {
        cancelled = true;
    } catch (const std::exception& e) {
        failure = describeError(e);
    }
    // The app is quitting: the recording stays for the next launch.
    if (cancelled) co_return std::nullopt;

    // The GIF could not be made: the recording, its only copy, goes to the
    // History as a movie with its timeline.
    if (gif.isEmpty()) {
        qWarning("Framelux: studio GIF not made: %s", qPrintable(failure));
        Toast::show(QStringLiteral("GIF failed: ") + failure, Toast::kSeconds);
        auto delivering = OutputPipeline::deliverMedia(movie, false, delivery);
        const std::optional<QString> delivered = co_await std::move(delivering);
        if (delivered) TimelineStore::save(timeline, *delivered);
        co_return delivered;
    }

    // Deliver the GIF; the recording goes as soon as the GIF is in the
    // History. A GIF that cannot be stored keeps the recording for the
    // next launch.
    auto delivering = OutputPipeline::deliverMedia(gif, true, delivery, [movie](const QString&) { QFile::remove(movie); });
    const std::optional<QString> delivered = co_await std::move(delivering);
    if (!delivered) QFile::remove(gif);
    co_return delivered;
}

} // namespace StudioGIF
