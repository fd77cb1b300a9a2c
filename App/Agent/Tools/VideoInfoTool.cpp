// video_info: what a movie or GIF holds, the zooms its recorded clicks
// would get, and stills at the times an agent asks for.

#include "Agent/AgentAccess.h"
#include "Agent/AgentFiles.h"
#include "Agent/VideoActions.h"
#include "History/HistoryRecord.h"
#include "Platform/MovieDecoder.h"
#include "Recording/Timeline/TimelineStore.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace VideoActions {

namespace {

Json point(double time, double x, double y) {
    return Json{{"time", rounded(time, 2)}, {"x", rounded(x, 3)}, {"y", rounded(y, 3)}};
}

// suggested_zoom_moves and, on request, clicks from the movie's timeline.
void addClickFacts(const RecordingTimeline& timeline, double duration, bool includeClicks, Json& json) {
    Json moves = Json::array();
    for (const ZoomKeyframe& k : ZoomTrack::automatic(timeline.clicks, 2.0, 1.6, duration).keyframes)
        moves.push_back(point(k.time, k.center.x(), k.center.y()));
    json["suggested_zoom_moves"] = std::move(moves);
    if (!includeClicks) return;
    Json clicks = Json::array();
    const size_t count = std::min(timeline.clicks.size(), size_t(maxClicks));
    for (size_t i = 0; i < count; ++i) {
        const ClickMark& click = timeline.clicks[i];
        clicks.push_back(point(click.time, click.x, click.y));
    }
    json["clicks"] = std::move(clicks);
}

// The first maxStills numbers of `frames`, in order.
std::vector<double> requestedTimes(const ToolArgs& args) {
    std::vector<double> times;
    const std::optional<Json> frames = args.array(QStringLiteral("frames"));
    if (!frames) return times;
    for (const Json& item : *frames) {
        if (int(times.size()) == maxStills) break;
        if (const std::optional<double> t = ToolArgs::number(item); t && std::isfinite(*t)) times.push_back(*t);
    }
    return times;
}

struct Still {
    double time = 0;
    QImage image; // at most previewMaxSide on its longer side
    double scale = 1;
};

// Blocking: the frames shown at `times` from one opening of the movie,
// upright and already at preview size; a time without a frame is left out.
std::vector<Still> stills(const QString& path, const std::vector<double>& times) {
    std::vector<Still> out;
    std::unique_ptr<MovieDecoder> decoder;
    try {
        decoder = MovieDecoder::open(path);
    } catch (const std::exception& e) {
        qWarning("Framelux: no stills of %s: %s", qPrintable(QFileInfo(path).fileName()), e.what());
        return out;
    }
    const std::optional<MovieStream> video = decoder->videoStream();
    if (!video) return out;
    double scale = 1;
    const int longest = std::max(video->size.width(), video->size.height());
    if (longest > AgentFiles::previewMaxSide) {
        scale = double(AgentFiles::previewMaxSide) / longest;
        decoder->setOutputSize(QSize(std::max(1, int(std::lround(video->size.width() * scale))),
                                     std::max(1, int(std::lround(video->size.height() * scale)))));
    }
    for (const double t : times) {
        try {
            std::optional<DecodedFrame> frame = decoder->frameAt(t);
            if (!frame || frame->image.isNull()) continue;
            auto [working, more] = AgentFiles::reduced(frame->image); // a stream without a known size
            out.push_back(Still{t, working, scale * more});
        } catch (const std::exception& e) {
            qWarning("Framelux: no still of %s at %.2f s: %s", qPrintable(QFileInfo(path).fileName()), t, e.what());
        }
    }
    return out;
}

} // namespace

QCoro::Task<ToolOutput> info(ToolArgs args, ToolContext context) {
    // The file, which must be a movie or GIF by its name.
    auto resolving = AgentFiles::resolve(args, context, QStringLiteral("capture_id"), QStringLiteral("path"));
    const QString file = co_await std::move(resolving);
    const QString name = QFileInfo(file).fileName();
    const HistoryRecord::Kind kind = HistoryRecord::kindOf(file);
    if (kind == HistoryRecord::Kind::image) throw ToolError(name + QStringLiteral(" is an image. Use get_capture."));

    // File facts, then media facts where the file facts leave a key free.
    ToolOutput output;
    output.json = AgentFiles::describe(file);
    output.summary = QStringLiteral("Inspected ") + name;
    auto probing = mediaInfo(file);
    const Json media = co_await std::move(probing);
    for (const auto& [key, value] : media.items())
        if (!output.json.contains(key)) output.json[key] = value;
    const auto seconds = output.json.find("duration_seconds");
    const double duration = seconds != output.json.end() && seconds->is_number() ? seconds->get<double>() : 0.0;
    if (kind != HistoryRecord::Kind::video) co_return output; // a GIF's frames are not read as stills

    // The clicks of the recording's timeline and the zooms they get.
    const bool includeClicks = args.boolean(QStringLiteral("include_clicks")).value_or(false);
    auto loading = runBlocking([file] { return TimelineStore::load(file); });
    const std::optional<RecordingTimeline> timeline = co_await std::move(loading);
    if (timeline) addClickFacts(*timeline, duration, includeClicks, output.json);

    // The stills, at the times asked, each clamped into the movie.
    std::vector<double> times = requestedTimes(args);
    if (times.empty()) co_return output;
    for (double& t : times) t = std::min(std::max(duration - stillEndMargin, 0.0), std::max(t, 0.0));
    auto decoding = runBlocking([file, times] { return stills(file, times); });
    const std::vector<Still> taken = co_await std::move(decoding);
    if (taken.empty()) co_return output;

    // One preview each, sharing the budget of one; shared as text, each
    // still's text comes under its time.
    const qsizetype budget = AgentFiles::previewBudgetBytes / qsizetype(taken.size());
    Json shownAt = Json::array();
    QStringList texts;
    for (const Still& still : taken) {
        auto attaching =
            AgentFiles::attachReducedPreview(still.image, still.scale, &output, true, context.cancellation, budget);
        co_await std::move(attaching);
        shownAt.push_back(still.time);
        if (const auto text = output.json.find("image_text"); text != output.json.end() && text->is_string())
            texts << QStringLiteral("At %1 s:\n%2")
                         .arg(QString::number(rounded(still.time, 2)), QString::fromStdString(text->get<std::string>()));
    }
    if (!texts.isEmpty()) output.json["image_text"] = texts.join(QStringLiteral("\n\n")).toStdString();
    output.json["frames_shown_at"] = std::move(shownAt);
    co_return output;
}

} // namespace VideoActions
