#include "Agent/VideoActions.h"

#include "History/HistoryRecord.h"
#include "Platform/MediaProbe.h"

#include <cmath>

namespace VideoActions {

namespace {

// Halves away from zero, to the given number of decimals.
double rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

Json movieFacts(const QString& path) {
    const MediaProbeResult probe = MediaProbe::probe(path);
    Json out{{"duration_seconds", probe.duration && std::isfinite(*probe.duration) ? rounded(*probe.duration, 2) : 0.0},
             {"audio_tracks", probe.audioTracks}};
    if (!probe.size.isEmpty()) {
        out["width"] = probe.size.width();
        out["height"] = probe.size.height();
    }
    if (probe.fps && std::isfinite(*probe.fps)) out["fps"] = rounded(*probe.fps, 1);
    if (!probe.codec.isEmpty()) out["codec"] = probe.codec.toStdString();
    return out;
}

Json gifFacts(const QString& path) {
    const std::optional<GifTiming> timing = MediaProbe::gifTiming(path);
    if (!timing) return Json::object();
    return Json{{"frames", timing->frames}, {"duration_seconds", rounded(timing->seconds, 2)}};
}

} // namespace

QCoro::Task<Json> mediaInfo(QString path) {
    const HistoryRecord::Kind kind = HistoryRecord::kindOf(path);
    if (kind == HistoryRecord::Kind::image) co_return Json::object();
    auto reading = runBlocking([path, kind] { return kind == HistoryRecord::Kind::gif ? gifFacts(path) : movieFacts(path); });
    Json facts = co_await std::move(reading);
    co_return facts;
}

} // namespace VideoActions
