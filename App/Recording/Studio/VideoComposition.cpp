#include "Recording/Studio/VideoComposition.h"

#include "AppInfo.h"
#include "Platform/Error.h"

#include <algorithm>
#include <cmath>

double VideoComposition::frameDurationFor(double fps) {
    if (std::isnan(fps)) return 1.0 / 60;
    return 1.0 / std::clamp(std::round(fps), 24.0, 60.0); // std::round takes halves away from zero
}

VideoComposition VideoComposition::make(std::shared_ptr<const StudioScene> scene, const MovieAsset& asset,
                                        std::optional<int> webcamTrack) {
    VideoComposition c;
    c.renderSize = scene->render();
    c.frameDuration = frameDurationFor(scene->fps());
    c.duration = asset.duration();
    const std::vector<const AssetTrack*> video = asset.videoTracks();
    const auto screen = std::find_if(video.begin(), video.end(), [&](const AssetTrack* t) {
        return !webcamTrack || t->id != *webcamTrack;
    });
    if (screen == video.end()) {
        if (webcamTrack) throw AppError(AppInfo::errorDomain, 41, QStringLiteral("No screen track found"));
        throw AppError(AppInfo::errorDomain, 10, QStringLiteral("No video track found"));
    }
    c.screen = **screen;
    if (webcamTrack)
        if (const AssetTrack* camera = asset.track(*webcamTrack); camera && camera->kind == StreamKind::video)
            c.camera = *camera;
    c.scene = std::move(scene);
    return c;
}
