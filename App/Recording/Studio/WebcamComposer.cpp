#include "Recording/Studio/WebcamComposer.h"

#include "Platform/Error.h"

namespace WebcamComposer {

Playback playbackAsset(const QString& screen, const QString& camera) {
    Playback out;
    out.asset = MovieAsset::load(screen);
    if (out.asset.videoTracks().empty()) throw AppError(QStringLiteral("The screen movie has no video track"));
    const MovieAsset cameraMovie = MovieAsset::load(camera);
    const auto cameraVideo = cameraMovie.videoTracks();
    if (cameraVideo.empty()) throw AppError(QStringLiteral("The camera movie has no video track"));
    MovieAsset picture;
    picture.tracks.push_back(*cameraVideo.front());
    const size_t before = out.asset.tracks.size();
    out.asset.add(picture);
    out.webcamTrack = out.asset.tracks[before].id;
    return out;
}

} // namespace WebcamComposer
