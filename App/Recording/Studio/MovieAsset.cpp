#include "Recording/Studio/MovieAsset.h"

#include <algorithm>

std::optional<double> AssetTrack::sourceTime(double t) const {
    const double into = t - at;
    if (!(into >= 0) || into >= length) return std::nullopt;
    return sourceStart + into;
}

double MovieAsset::duration() const {
    double end = 0;
    for (const AssetTrack& t : tracks) end = std::max(end, t.at + t.length);
    return end;
}

const AssetTrack* MovieAsset::track(int id) const {
    const auto it = std::find_if(tracks.begin(), tracks.end(), [id](const AssetTrack& t) { return t.id == id; });
    return it == tracks.end() ? nullptr : &*it;
}

std::vector<const AssetTrack*> MovieAsset::videoTracks() const {
    std::vector<const AssetTrack*> out;
    for (const AssetTrack& t : tracks)
        if (t.kind == StreamKind::video) out.push_back(&t);
    return out;
}

MovieAsset MovieAsset::load(const QString& path, int firstId) {
    const std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(path);
    MovieAsset asset;
    int id = firstId;
    for (const MovieStream& s : decoder->streams()) {
        const double length = std::max(0.0, s.duration.value_or(decoder->duration().value_or(0)));
        asset.tracks.push_back({path, s.index, s.kind, id++, 0, length, 0});
    }
    return asset;
}

void MovieAsset::add(const MovieAsset& other) {
    int next = 1;
    for (const AssetTrack& t : tracks) next = std::max(next, t.id + 1);
    for (AssetTrack t : other.tracks) {
        t.id = next++;
        tracks.push_back(t);
    }
}
