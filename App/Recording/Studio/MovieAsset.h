#pragma once
// The streams of one or more movie files placed on one output time line,
// the way a composition names its tracks: a trim or a screen and camera pair
// is a list of places in files, never a new movie.

#include "Platform/MovieDecoder.h"

#include <QString>
#include <vector>

struct AssetTrack {
    QString file;
    int stream = 0; // the stream's index in its file
    StreamKind kind = StreamKind::other;
    int id = 0;             // unique within the asset
    double sourceStart = 0; // seconds into the stream where the track starts
    double length = 0;      // seconds of the stream the track plays
    double at = 0;          // where it starts on the output time line

    // The stream time shown at output time `t`; none outside the track.
    std::optional<double> sourceTime(double t) const;
};

struct MovieAsset {
    std::vector<AssetTrack> tracks;

    // The end of the last track on the output time line.
    double duration() const;
    const AssetTrack* track(int id) const;
    std::vector<const AssetTrack*> videoTracks() const;

    // Every stream of `path`, whole, from time 0, with ids from `firstId` on.
    // Blocking; throws the decoder's AppError.
    static MovieAsset load(const QString& path, int firstId = 1);
    // The tracks of `other` added after these, with fresh ids.
    void add(const MovieAsset& other);
};
