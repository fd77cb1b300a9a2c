#include "Agent/VideoActions.h"

#include "History/HistoryRecord.h"
#include "Platform/MediaProbe.h"
#include "Recording/Timeline/TimelineStore.h"

#include <algorithm>
#include <cmath>

namespace VideoActions {

namespace {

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

// What the movie's timeline tells; the timelines of History movies only.
void addTimelineFacts(const QString& path, Json& out) {
    const std::optional<RecordingTimeline> timeline = TimelineStore::load(path);
    if (!timeline) return;
    out["click_track"] = Json{{"clicks", timeline->clicks.size()}, {"tracked", timeline->clicksTracked}};
    out["pointer_path"] = !timeline->cursor.empty();
    if (timeline->studio) out["studio_recording"] = true;
    if (!timeline->captions.empty())
        out["captions"] = Json{{"lines", timeline->captions.size()},
                               {"language", timeline->captionsLanguage.value_or(QString()).toStdString()}};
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
    auto reading = runBlocking([path, kind] {
        if (kind == HistoryRecord::Kind::gif) return gifFacts(path);
        Json facts = movieFacts(path);
        addTimelineFacts(path, facts);
        return facts;
    });
    Json facts = co_await std::move(reading);
    co_return facts;
}

double rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

QString snake(const QString& text) {
    QString out;
    out.reserve(text.size() + 4);
    for (const QChar c : text) {
        if (c.isUpper()) {
            out += u'_';
            out += c.toLower();
        } else {
            out += c;
        }
    }
    return out;
}

void sortByTime(std::vector<ZoomKeyframe>& keyframes) {
    std::stable_sort(keyframes.begin(), keyframes.end(),
                     [](const ZoomKeyframe& a, const ZoomKeyframe& b) { return a.time < b.time; });
}

bool inWindow(const ZoomKeyframe& keyframe, double start, double end) {
    return start < keyframe.time + keyframe.hold + 0.9 && keyframe.time < end;
}

std::optional<WebcamCorner> cornerNamed(const QString& name) {
    for (const auto& [corner, raw] : RawEnumTable<WebcamCorner>::values) {
        const QString value = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
        if (value == name || snake(value) == name) return corner;
    }
    return std::nullopt;
}

} // namespace VideoActions
