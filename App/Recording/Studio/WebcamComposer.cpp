#include "Recording/Studio/WebcamComposer.h"

#include "AppInfo.h"
#include "Platform/Error.h"
#include "Platform/MediaProbe.h"
#include "Platform/MovieDecoder.h"
#include "Platform/Task.h"
#include "Recording/Studio/StudioScene.h"
#include "Recording/VideoEditorModel.h"
#include "Settings/Prefs.h"

#include <algorithm>

namespace WebcamComposer {

StudioStyle burnInStyle() { return StudioStyle{}; }

RecordingTimeline burnInTimeline(RecordingTimeline timeline) {
    timeline.clicks.clear();
    timeline.cursor.clear();
    timeline.captions.clear();
    return timeline;
}

QCoro::Task<QString> burnIn(QString screen, QString camera, RecordingTimeline timeline) {
    // The screen movie's length.
    auto probing = runBlocking([screen] { return MediaProbe::probe(screen); });
    const MediaProbeResult probe = co_await std::move(probing);
    if (!probe.opened) throw AppError(QStringLiteral("The screen movie cannot be read"));
    const double duration = probe.duration.value_or(0);
    // The look and the scene: no zoom, no offset, no size limit.
    auto making = StudioScene::make(screen, burnInStyle(), std::nullopt, burnInTimeline(std::move(timeline)), 0,
                                    std::nullopt);
    const std::shared_ptr<const StudioScene> scene = co_await std::move(making);
    // The preset of the recording codec.
    const QString preset = Prefs::recCodec() == RecordingCodec::hevc ? QStringLiteral("HEVCHighestQuality")
                                                                     : QStringLiteral("HighestQuality");
    // The whole movie, with its sound, drawn through the scene.
    auto exporting = VideoEditorModel::exportTrimmed(screen, 0, duration, false, 1.0, preset, scene, camera);
    co_return co_await std::move(exporting);
}

Playback playbackAsset(const QString& screen, const QString& camera) {
    Playback out;
    double duration = 0;
    {
        const MovieAsset whole = MovieAsset::load(screen);
        const std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(screen);
        duration = std::max(0.0, decoder->duration().value_or(whole.duration()));
        int id = 1;
        for (const StreamKind kind : {StreamKind::video, StreamKind::audio})
            for (AssetTrack t : whole.tracks)
                if (t.kind == kind) {
                    t.id = id++;
                    t.length = std::min(t.length > 0 ? t.length : duration, duration);
                    out.asset.tracks.push_back(t);
                }
    }
    const MovieAsset cameraMovie = MovieAsset::load(camera);
    const std::vector<const AssetTrack*> video = cameraMovie.videoTracks();
    if (video.empty()) throw AppError(AppInfo::errorDomain, 42, QStringLiteral("No camera track"));
    AssetTrack picture = *video.front();
    picture.length = std::min(picture.length, duration);
    MovieAsset pair;
    pair.tracks.push_back(picture);
    const size_t before = out.asset.tracks.size();
    out.asset.add(pair);
    out.webcamTrack = out.asset.tracks[before].id;
    return out;
}

} // namespace WebcamComposer
