// edit_video: a new capture made from a movie, by the export engine
// alone (trim, sound, size, codec) or drawn again frame by frame by the
// studio renderer (background, shape, zooms, pointer, ripples, captions,
// camera bubble), as a movie or an animated GIF.
//
// Only movies in the History have a timeline sidecar and companions
// (TimelineStore reads nothing for a movie elsewhere), so a movie of the
// same name elsewhere is edited as the plain movie it is. Every file the
// call makes and does not deliver is deleted, also on a failure or a
// cancellation, which reaches the engine itself.

#include "Agent/AgentFiles.h"
#include "Agent/AgentImage.h"
#include "Agent/MCPSession.h"
#include "Agent/RecordingActions.h"
#include "Agent/VideoActions.h"
#include "Capture/OutputPipeline.h"
#include "Editor/BackgroundStyle.h"
#include "History/HistoryRecord.h"
#include "Platform/Defaults.h"
#include "Platform/MediaProbe.h"
#include "Platform/PlatformWords.h"
#include "Recording/Captions/Captions.h"
#include "Recording/Studio/StudioScene.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Settings/Prefs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace VideoActions {

namespace {

// The files one call made, deleted when it ends unless handed on.
class Temporaries {
public:
    Temporaries() = default;
    Temporaries(const Temporaries&) = delete;
    Temporaries& operator=(const Temporaries&) = delete;
    ~Temporaries() {
        for (const QString& file : m_files) QFile::remove(file);
    }
    void add(const QString& file) {
        if (!m_files.contains(file)) m_files << file;
    }
    void handedOn(const QString& file) { m_files.removeAll(file); }

private:
    QStringList m_files;
};

// Passes the engine's share done to the client as progress between `from`
// and `to` of the whole call, at most twice a second, on the GUI thread,
// until the phase ends: clients that reset their time-out on progress keep
// long exports alive.
class ProgressRelay {
public:
    ProgressRelay(ToolContext context, double from, double to, QString message)
        : m_state(std::make_shared<State>()), m_context(std::move(context)), m_from(from), m_to(to),
          m_message(std::move(message)) {
        m_state->clock.start();
    }
    ~ProgressRelay() { m_state->ended = true; }
    ProgressRelay(const ProgressRelay&) = delete;
    ProgressRelay& operator=(const ProgressRelay&) = delete;

    VideoEditorModel::Progress callback() const {
        if (!m_context.progressToken) return {};
        return [state = m_state, context = m_context, from = m_from, to = m_to, message = m_message](double done) {
            {
                const std::lock_guard lock(state->mutex);
                if (state->clock.elapsed() < kIntervalMs) return;
                state->clock.restart();
            }
            const double value = from + (to - from) * std::clamp(done, 0.0, 1.0);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state, context, value, message] {
                    if (!state->ended) context.progress(value, 1.0, message);
                },
                Qt::QueuedConnection);
        };
    }

private:
    static constexpr qint64 kIntervalMs = 500;
    struct State {
        std::mutex mutex;
        QElapsedTimer clock;
        std::atomic<bool> ended{false};
    };
    std::shared_ptr<State> m_state;
    ToolContext m_context;
    double m_from, m_to;
    QString m_message;
};

struct GIFSettings {
    int fps = 10;
    int maxWidth = 1200;
    GIFQuality quality = GIFQuality::balanced;
};

// The call's GIF settings; the user's defaults are read at the moment of use.
GIFSettings gifSettings(const ToolArgs& args) {
    GIFSettings s;
    const qint64 fps = args.integer(QStringLiteral("gif_fps"))
                           .value_or(std::max<qint64>(1, Defaults::shared().integer(QStringLiteral("gifFPS"))));
    const qint64 width = args.integer(QStringLiteral("gif_max_width"))
                             .value_or(std::max<qint64>(200, Defaults::shared().integer(QStringLiteral("gifMaxWidth"))));
    s.fps = int(std::clamp<qint64>(fps, 1, 30));
    s.maxWidth = int(std::clamp<qint64>(width, 200, 2400));
    const std::optional<QString> quality = args.string(QStringLiteral("gif_quality"));
    s.quality = (quality ? fromRaw<GIFQuality>(*quality) : std::nullopt).value_or(Prefs::gifQuality());
    return s;
}

double clamped(const ToolArgs& args, const char* key, double fallback, double low, double high) {
    return std::clamp(args.real(QString::fromLatin1(key)).value_or(fallback), low, high);
}

bool flag(const ToolArgs& args, const char* key, bool fallback) {
    return args.boolean(QString::fromLatin1(key)).value_or(fallback);
}

std::optional<QString> text(const ToolArgs& args, const char* key) { return args.string(QString::fromLatin1(key)); }

// The zooms the agent placed. An item that is not an object voids them all;
// a move without a number for time, x or y is left out alone.
std::vector<ZoomKeyframe> placedZooms(const ToolArgs& args, double level, double hold) {
    std::vector<ZoomKeyframe> out;
    const std::optional<Json> moves = args.array(QStringLiteral("zoom_moves"));
    if (!moves || !std::all_of(moves->begin(), moves->end(), [](const Json& m) { return m.is_object(); })) return out;
    for (const Json& move : *moves) {
        const auto number = [&move](const char* key) -> std::optional<double> {
            const auto it = move.find(key);
            return it == move.end() ? std::nullopt : ToolArgs::number(*it);
        };
        const std::optional<double> time = number("time"), x = number("x"), y = number("y");
        if (!time || !x || !y) continue;
        ZoomKeyframe k;
        k.time = std::max(0.0, *time);
        k.hold = std::clamp(number("hold").value_or(hold), 0.3, 6.0);
        k.level = std::clamp(number("level").value_or(level), 1.2, 3.0);
        k.center = QPointF(std::clamp(*x, 0.0, 1.0), std::clamp(*y, 0.0, 1.0));
        out.push_back(k);
    }
    return out;
}

VideoShape shapeNamed(const std::optional<QString>& given) {
    const QString name = given.value_or(QString()).toLower();
    if (name == u"wide" || name == u"16:9" || name == u"landscape") return VideoShape::wide;
    if (name == u"vertical" || name == u"9:16" || name == u"portrait") return VideoShape::vertical;
    if (name == u"square" || name == u"1:1") return VideoShape::square;
    return VideoShape::original;
}

// The description of the delivered file: its file facts, the edit's own
// facts, its media facts (the first value of a key stays), the save_to
// copy and a preview frame.
} // namespace

VideoEditorModel::Resolution resolution(const std::optional<QString>& name) {
    using R = VideoEditorModel::Resolution;
    const QString n = name.value_or(QString()).toLower();
    if (n == u"1080p" || n == u"r1080") return R::r1080;
    if (n == u"720p" || n == u"r720") return R::r720;
    if (n == u"480p" || n == u"r480") return R::r480;
    return R::original;
}

QCoro::Task<ToolOutput> edit(ToolArgs args, ToolContext context) {
    // The movie, a movie by its name, with frames for more than 0.1 s.
    auto resolving = AgentFiles::resolve(args, context, QStringLiteral("capture_id"), QStringLiteral("path"));
    const QString movie = co_await std::move(resolving);
    const QString name = QFileInfo(movie).fileName();
    if (HistoryRecord::kindOf(movie) != HistoryRecord::Kind::video)
        throw ToolError(QStringLiteral("edit_video works on MP4/MOV recordings; ") + name + QStringLiteral(" is not one."));
    auto probing = runBlocking([movie] { return MediaProbe::probe(movie); });
    const MediaProbeResult probe = co_await std::move(probing);
    // A movie without pictures (sound only) has no frames to edit either.
    if (probe.size.isEmpty() || !probe.duration || !(*probe.duration > 0))
        throw ToolError(QStringLiteral("That video has no frames."));
    if (!probe.refusal.isEmpty()) throw ToolError(QStringLiteral("That video cannot be edited: %1.").arg(probe.refusal));
    if (!(*probe.duration > 0.1))
        throw ToolError(QStringLiteral("That video is too short to edit (%1 s; more than 0.1 s is needed).")
                            .arg(QString::asprintf("%.2f", *probe.duration)));
    const double duration = *probe.duration;

    // The trimmed range, in seconds of the movie.
    const double start = std::clamp(args.real(QStringLiteral("trim_start")).value_or(0), 0.0, duration);
    const double end = std::clamp(args.real(QStringLiteral("trim_end")).value_or(duration), start, duration);
    if (!(end - start > 0.1))
        throw ToolError(QStringLiteral("The trim range is empty (video is %1 s).").arg(QString::asprintf("%.1f", duration)));

    // Notes, the timeline sidecar (History movies only) and the zooms.
    QStringList notes;
    auto reading = runBlocking([movie] { return TimelineStore::load(movie); });
    std::optional<RecordingTimeline> timeline = co_await std::move(reading);
    const bool zoom = flag(args, "zoom", false);
    std::vector<ZoomKeyframe> keyframes;
    const double level = clamped(args, "zoom_level", 2, 1.2, 3), hold = clamped(args, "zoom_hold", 1.6, 0.3, 6);
    if (zoom) {
        const std::vector<ClickMark> clicks = timeline ? timeline->clicks : std::vector<ClickMark>{};
        keyframes = ZoomTrack::automatic(clicks, level, hold, duration).keyframes;
        if (clicks.empty())
            notes << QStringLiteral("This recording has no clicks to zoom to (window recordings and older files have "
                                    "none). Use zoom_moves to place zooms.");
    }
    for (ZoomKeyframe& k : placedZooms(args, level, hold)) keyframes.push_back(std::move(k));
    sortByTime(keyframes);
    std::optional<ZoomTrack> zoomTrack;
    if (!keyframes.empty()) {
        zoomTrack.emplace();
        zoomTrack->keyframes = std::move(keyframes);
    }

    // Captions: transcribed first when the recording has none. A History
    // movie stores them in its sidecar; elsewhere the lines found are
    // burned in and stored nowhere.
    const bool captions = flag(args, "captions", false);
    if (captions && (!timeline || timeline->captions.empty())) {
        const QString working = platformText(QStringLiteral("Transcribing on this Mac\u2026"));
        context.progress(0.05, 1.0, working);
        try {
            // Clients that reset their time-out on progress wait through long movies.
            Captions::Progress progress = [context, working](double consumed, double total) {
                const double done = total > 0 ? std::clamp(consumed / total, 0.0, 1.0) : 0.0;
                context.progress(0.05 + 0.05 * done, 1.0, working);
            };
            auto transcribing = Captions::transcribe(movie, text(args, "caption_language"), context.cancellation,
                                                     std::move(progress));
            const Captions::Transcription made = co_await std::move(transcribing);
            auto rereading = runBlocking([movie] { return TimelineStore::load(movie); });
            std::optional<RecordingTimeline> stored = co_await std::move(rereading);
            if (stored) timeline = std::move(stored);
            if ((!timeline || timeline->captions.empty()) && !made.lines.empty()) {
                if (!timeline) timeline = RecordingTimeline();
                timeline->captions = made.lines;
                timeline->captionsLanguage = made.language;
            }
            if (!timeline || timeline->captions.empty())
                notes << QStringLiteral("No speech was found, so there are no captions.");
        } catch (const CancelledError&) {
            throw;
        } catch (const UnsupportedLanguage& e) {
            notes << QStringLiteral("Captions were skipped: ") + e.message() + Captions::availableLanguagesSentence();
        } catch (const std::exception& e) {
            notes << QStringLiteral("Captions were skipped: ") + describeError(e);
        }
    }

    // The studio look.
    StudioStyle style;
    style.background.reset();
    if (const std::optional<QString> background = text(args, "background"); background && *background != u"none") {
        if (!fromRaw<BackgroundStyle>(*background))
            throw ToolError(QStringLiteral("Unknown background ") +
                            ToolOutput::shortened(*background, ToolOutput::maxQuotedLength) + QStringLiteral("."));
        style.background = *background;
    }
    style.padding = clamped(args, "padding", 0.06, 0, 0.2);
    style.shadow = flag(args, "shadow", true);
    style.shape = shapeNamed(text(args, "shape"));
    const bool shapeSet = style.shape != VideoShape::original;
    if (text(args, "framing") == QStringLiteral("follow")) {
        if (timeline && !timeline->cursor.empty())
            style.framing = VideoFraming::follow;
        else
            notes << QStringLiteral("This recording has no pointer path, so it was fitted into the frame instead of "
                                    "following the pointer.");
    }
    style.followPointer = flag(args, "follow_pointer", true);
    style.pointerScale = clamped(args, "pointer_size", 1, 0.6, 2.5);
    style.pointerSmoothing = clamped(args, "pointer_smoothing", 0.6, 0, 1);
    const bool studio = timeline && timeline->studio;
    style.clickRipples = flag(args, "click_ripples", studio);
    style.captions = captions && timeline && !timeline->captions.empty();
    if (text(args, "caption_position") == QStringLiteral("top")) style.captionPosition = CaptionPosition::top;
    if (text(args, "caption_look") == QStringLiteral("outline")) style.captionLook = CaptionLook::outline;
    if (text(args, "caption_color") == QStringLiteral("yellow")) style.captionColor = CaptionColor::yellow;

    QString source = movie;
    std::optional<QString> camera;
    if (timeline && timeline->webcam) {
        auto finding = runBlocking([movie] {
            return std::pair(TimelineStore::existing(TimelineStore::Companion::clean, movie),
                             TimelineStore::existing(TimelineStore::Companion::camera, movie));
        });
        const auto [clean, cameraMovie] = co_await std::move(finding);
        if (clean && cameraMovie) {
            source = *clean;
            camera = *cameraMovie;
        }
    }
    if (camera) {
        style.webcamVisible = flag(args, "camera", true);
        if (const std::optional<QString> corner = text(args, "camera_position"))
            style.webcamCorner = cornerNamed(*corner).value_or(WebcamCorner::recorded);
        style.webcamScale = clamped(args, "camera_size", 1, 0.5, 2.5);
        if (text(args, "camera_shape") == QStringLiteral("rounded")) style.webcamShape = WebcamShape::rounded;
        style.webcamBlur = flag(args, "camera_blur", false);
    } else {
        const auto given = [&args](const char* key) {
            const auto it = args.raw().find(key);
            return it != args.raw().end() && !it->is_null();
        };
        if (given("camera") || given("camera_position"))
            notes << QStringLiteral("This recording has no separate camera track, so camera options were ignored.");
    }

    // Styled or plain, the codec and size, sound and output.
    const bool styled = camera || zoomTrack || style.background || shapeSet || style.captions || studio ||
                        (style.clickRipples && timeline && !timeline->clicks.empty());
    const std::optional<QString> codecName = text(args, "codec");
    RecordingCodec codec = codecName == QStringLiteral("h264")   ? RecordingCodec::h264
                           : codecName == QStringLiteral("hevc") ? RecordingCodec::hevc
                                                                 : Prefs::recCodec();
    const VideoEditorModel::Resolution size = resolution(text(args, "resolution"));
    // The smaller sizes are H.264, drawn by the studio renderer or not, as
    // the schema says and the editor does.
    if (codec == RecordingCodec::hevc && !VideoEditorModel::supportsHEVC(size)) {
        codec = RecordingCodec::h264;
        notes << QStringLiteral("HEVC is only available at original size or 1080p, so this ") +
                     VideoEditorModel::label(size) + QStringLiteral(" export is H.264.");
    }
    const bool mute = flag(args, "mute", false);
    const double volume = clamped(args, "volume", 1, 0, 2);
    const bool mono = flag(args, "mono", false);
    const bool gif = text(args, "output") == QStringLiteral("gif");
    const qint64 sourceBytes = VideoEditorModel::fileSize(movie);

    // The export, its mono downmix and its GIF.
    const QString exporting = QStringLiteral("Exporting\u2026");
    context.progress(0.1, 1.0, exporting);
    Temporaries made;
    QString file;
    if (!styled && gif) {
        const GIFSettings settings = gifSettings(args);
        const ProgressRelay relay(context, 0.1, 1.0, exporting);
        auto making = VideoEditorModel::gifFromVideo(movie, start, end, settings.fps, settings.maxWidth,
                                                     settings.quality, context.cancellation, relay.callback());
        file = co_await std::move(making);
        made.add(file);
        context.checkCancelled();
    } else {
        std::shared_ptr<const StudioScene> scene;
        QString preset = VideoEditorModel::preset(size, codec);
        if (styled) {
            preset = codec == RecordingCodec::hevc ? QStringLiteral("HEVCHighestQuality") : QStringLiteral("HighestQuality");
            const std::optional<int> longEdge = VideoEditorModel::longEdge(size);
            auto making = StudioScene::make(source, style, zoomTrack, timeline, start,
                                            longEdge ? std::optional<double>(*longEdge) : std::nullopt);
            scene = co_await std::move(making);
            context.checkCancelled();
        }
        {
            const ProgressRelay relay(context, 0.1, gif ? 0.7 : 1.0, exporting);
            auto exportingMovie = VideoEditorModel::exportTrimmed(styled ? source : movie, start, end, mute, volume,
                                                                  preset, scene, camera, context.cancellation,
                                                                  relay.callback());
            file = co_await std::move(exportingMovie);
        }
        made.add(file);
        context.checkCancelled();
        if (mono && !mute) {
            auto downmixing = VideoEditorModel::downmixToMono(file, context.cancellation);
            file = co_await std::move(downmixing);
            made.add(file);
            context.checkCancelled();
        }
        if (gif) {
            const QString making = QStringLiteral("Making the GIF\u2026");
            context.progress(0.7, 1.0, making);
            const GIFSettings settings = gifSettings(args);
            const ProgressRelay relay(context, 0.7, 1.0, making);
            auto converting = VideoEditorModel::gifFromVideo(file, 0, end - start, settings.fps, settings.maxWidth,
                                                             settings.quality, context.cancellation, relay.callback());
            const QString exported = file;
            file = co_await std::move(converting);
            made.add(file);
            QFile::remove(exported);
            context.checkCancelled();
        }
    }

    // Delivered as a new capture of this session.
    DeliveryOptions options;
    options.copyToClipboard = flag(args, "copy_to_clipboard", false);
    options.showQuickAccess = flag(args, "show_thumbnail", false);
    options.autoSave = false;
    options.announcement = context.announcement(gif ? QStringLiteral("exported a GIF") : QStringLiteral("exported a video"));
    options.announceAfterwards = true;
    auto delivering = OutputPipeline::deliverMedia(file, gif, options);
    const std::optional<QString> stored = co_await std::move(delivering);
    if (!stored) throw ToolError(QStringLiteral("Could not save the exported file."));
    made.handedOn(file);
    const QString storedName = QFileInfo(*stored).fileName();
    if (context.session) context.session->ownedCaptures.insert(storedName);

    // The description of the new capture, with the edit's facts.
    Json extra{{"source_bytes", sourceBytes}, {"trimmed", Json{{"start", start}, {"end", end}}}};
    if (zoomTrack)
        extra["zoom_moves_applied"] = std::count_if(zoomTrack->keyframes.begin(), zoomTrack->keyframes.end(),
                                                    [&](const ZoomKeyframe& k) { return inWindow(k, start, end); });
    if (styled) {
        Json facts{{"shape", toRaw(style.shape).toStdString()},
                   {"framing", toRaw(style.framing).toStdString()},
                   {"studio_pointer", studio},
                   {"click_ripples", style.clickRipples}};
        if (style.background) facts["background"] = style.background->toStdString();
        if (camera) facts["camera"] = style.webcamVisible ? toRaw(style.webcamCorner).toStdString() : "hidden";
        if (style.captions) facts["caption_lines"] = timeline->captions.size();
        extra["style"] = facts;
    }
    const QString summary = QStringLiteral("Exported ") + (gif ? QStringLiteral("GIF") : QStringLiteral("video")) +
                            QStringLiteral(" \u2192 ") + storedName;
    auto describing = RecordingActions::describeRecording(*stored, args, summary, extra, QStringLiteral("edit"),
                                                          context.cancellation);
    ToolOutput output = co_await std::move(describing);
    output.notes << notes;
    output.summary = summary;
    co_return output;
}

} // namespace VideoActions
