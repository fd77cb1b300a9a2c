#include "Agent/RecordingActions.h"

#include "Agent/AgentFiles.h"
#include "Agent/AgentImage.h"
#include "Agent/AgentSchema.h"
#include "Agent/AgentScreens.h"
#include "Agent/CaptureActions.h"
#include "Agent/MCPSession.h"
#include "Agent/VideoActions.h"
#include "Capture/CaptureCoordinator.h"
#include "Capture/RecordCommands.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Displays.h"
#include "Platform/PermissionProbe.h"
#include "Platform/PlatformWords.h"
#include "Platform/ScreenSource.h"
#include "Shell/Toast.h"

#include <QCoroSignal>
#include <QFileInfo>
#include <QHash>
#include <cmath>
#include <limits>

namespace RecordingActions {

namespace {

using State = ScreenRecorder::State;

ScreenRecorder& recorder() { return CaptureCoordinator::shared().recorder(); }

bool running(State state) { return state == State::recording || state == State::paused; }

// Two absent dates count as equal.
bool sameDate(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

// The start date of the recording being saved. The recorder lets go of its
// start date early in the saving, but the recording is still whoever's it
// was until it is saved.
std::optional<QDateTime>& savingDate() {
    static std::optional<QDateTime> date;
    return date;
}

// Notes the start date as the saving begins: the recorder tells of its
// stopping before it lets go of the date.
void followSaving() {
    static bool following = false;
    if (following) return;
    following = true;
    ScreenRecorder& r = recorder();
    QObject::connect(&r, &ScreenRecorder::stateChanged, &r, [](State state) {
        if (state == State::stopping) savingDate() = recorder().startDate();
        else if (state == State::idle) savingDate().reset();
    });
}

// The start date of the recording in the recorder, also while it is saved.
std::optional<QDateTime> currentRecording() {
    ScreenRecorder& r = recorder();
    if (r.state() == State::stopping && !r.startDate()) return savingDate();
    return r.startDate();
}

// The recording now in the recorder is the one this session started.
bool isOwn(const MCPSession& session) {
    return session.recordingToken && sameDate(session.recordingToken, currentRecording());
}

QString stateName(State state) {
    switch (state) {
    case State::idle: return QStringLiteral("idle");
    case State::recording: return QStringLiteral("recording");
    case State::paused: return QStringLiteral("paused");
    case State::stopping: return QStringLiteral("stopping");
    }
    return QStringLiteral("idle");
}

QString nameOf(const QString& path) { return QFileInfo(path).fileName(); }

qint64 dateKey(const std::optional<QDateTime>& date) { return date ? date->toMSecsSinceEpoch() : 0; }

// The safety limit of each guarded recording, by its start date, so that a
// restart guards the new recording as the old one was.
QHash<qint64, double>& safetyLimits() {
    static QHash<qint64, double> limits;
    return limits;
}

// Sleeps on the clock; a cancellation of the sleep only ends it early.
QCoro::Task<> pause(qint64 ms) {
    try {
        auto sleeping = Clock::current().sleep(ms);
        co_await std::move(sleeping);
    } catch (...) {
    }
}

// Collects the delivered file of the session's recording into the session
// (while the session lives and the recording is still its latest), then
// tells `done`.
QCoro::Task<> collect(std::weak_ptr<MCPSession> weak, std::optional<QDateTime> token,
                      std::shared_ptr<RecordingWaiter> done) {
    auto waiting = recorder().waitForDelivery();
    const RecordingDelivery delivered = co_await std::move(waiting);
    if (const std::shared_ptr<MCPSession> session = weak.lock(); session && sameDate(session->recordingToken, token)) {
        session->lastRecording = delivered;
        if (delivered.file) session->ownedCaptures.insert(nameOf(*delivered.file));
    }
    done->finish(delivered);
}

// Stops the recording started at `token` once `limit` seconds have passed,
// unless it already ended or another one has started.
QCoro::Task<> guard(std::weak_ptr<MCPSession> weak, std::optional<QDateTime> token, double limit) {
    (void)weak; // the stop needs nothing of the session: it may have gone
    safetyLimits().insert(dateKey(token), limit);
    auto sleeping = pause(qint64(std::llround(limit * 1000)));
    co_await std::move(sleeping);
    safetyLimits().remove(dateKey(token));
    ScreenRecorder& r = recorder();
    if (!sameDate(r.startDate(), token) || !running(r.state())) co_return;
    r.stop();
    Toast::show(QStringLiteral("Recording stopped after ") + QString::number(qint64(limit / 60)) +
                    QStringLiteral(" min (agent safety limit)"),
                2.2);
}

// Marks the recorder's new recording as the session's and starts collecting
// its file.
std::shared_ptr<RecordingWaiter> claim(const std::shared_ptr<MCPSession>& session) {
    followSaving();
    const std::optional<QDateTime> token = recorder().startDate();
    session->lastRecording = {};
    session->lastRecordingReturned = false;
    session->recordingToken = token;
    auto done = std::make_shared<RecordingWaiter>();
    detach(collect(session, token, done));
    return done;
}

QCoro::Task<RecordingDelivery> outcome(std::shared_ptr<RecordingWaiter> done) {
    if (!done->done) co_await qCoro(done.get(), &RecordingWaiter::finished);
    co_return done->delivery;
}

// The error of a recording that delivered nothing: why, when the recorder
// knows (it ended by itself, or could not be saved), else `otherwise`.
ToolError notDelivered(const RecordingDelivery& delivery, const QString& otherwise) {
    return ToolError(delivery.failure.isEmpty() ? otherwise : delivery.failure);
}

// Names each sound source asked for whose track is silent, from when and
// why, as the message after the stop does: the movie is kept, so this is
// no error, but the agent must not take the silence for the sound.
void tellSilentSources(ToolOutput& out, const SoundFailures& failures) {
    if (failures.empty()) return;
    Json sources = Json::array();
    for (const SoundFailure& failure : failures)
        sources.push_back(Json{{"source", soundSourceName(failure.input).toStdString()},
                               {"from_seconds", VideoActions::rounded(failure.fromSeconds, 1)},
                               {"reason", failure.why.toStdString()}});
    out.json["silent_sources"] = std::move(sources);
    out.notes << SoundFailureText::message(failures);
}

// Repeats a rising "saving" progress notification while it lives, so that
// a client whose timeout restarts on progress keeps waiting.
TimerHandle savingTicker(const ToolContext& context, double from, std::optional<double> total, QString message) {
    auto step = std::make_shared<double>(from);
    return Clock::current().schedule(
        savingTickMs, [context, step, total, message] { context.progress(++*step, total, message); }, true);
}

struct Started {
    Json facts;
    std::optional<QDateTime> token;
    std::shared_ptr<RecordingWaiter> done;
};

const QString alreadyRunning =
    QStringLiteral("A recording is already running. Stop it with stop_recording or control_recording first.");

QString displayName(const ToolContext& context) {
    return context.session ? context.session->displayName() : QStringLiteral("AI agent");
}

std::optional<DisplayInfo> displayOf(const QScreen* screen) {
    if (!screen) return std::nullopt;
    const quint32 id = Displays::idOf(screen);
    for (const DisplayInfo& d : ScreenSource::current().displays())
        if (d.id == id) return d;
    return std::nullopt;
}

QCoro::Task<Started> beginRecording(ToolArgs args, ToolContext context) {
    ScreenRecorder& r = recorder();
    // One recording at a time: the reservation also keeps every other
    // start out until this one has started or failed.
    std::optional<RecordCommands::Reservation> reservation = RecordCommands::reserve();
    if (!reservation) throw ToolError(alreadyRunning);
    // Screen capture allowed, and no other capture on screen.
    CaptureActions::requireScreenCapture();
    if (CaptureCoordinator::shared().busyWithSelection())
        throw ToolError(QStringLiteral("Framelux is busy with another capture on screen."));

    // The user's permission.
    const QString target = CaptureActions::defaultTarget(args);
    const bool gif = args.string(QStringLiteral("format")) == QStringLiteral("gif");
    QString action = CaptureActions::describe(target, args);
    action.replace(QStringLiteral("capture "), QStringLiteral("record "));
    if (gif) action += QStringLiteral(" as a GIF");
    auto asking = context.require(AgentAccess::Category::record, action);
    co_await std::move(asking);
    context.checkCancelled();

    // What to record.
    RecordCommands::Plan plan;
    if (target == u"screen" || target == u"display" || target == u"fullscreen") {
        QScreen* screen = AgentScreens::screen(args.integer(QStringLiteral("display_id")));
        const std::optional<DisplayInfo> display = displayOf(screen);
        if (!display) throw ToolError(QStringLiteral("Could not find that display."));
        plan.source = ScreenRecorder::Source::ofDisplay(*display);
        plan.screen = screen;
    } else if (target == u"area") {
        std::optional<QRectF> rect = args.rect(QStringLiteral("rect"));
        if (!rect) rect = args.rect();
        if (!rect)
            throw ToolError(QStringLiteral("Target \"area\" needs `rect` {x, y, width, height} in points on the display."));
        QScreen* screen = AgentScreens::screen(args.integer(QStringLiteral("display_id")));
        const QRectF bounds(QPointF(0, 0), screen ? QSizeF(screen->geometry().size()) : QSizeF());
        const QRectF clipped = rect->normalized() & bounds;
        if (!(clipped.width() >= 8 && clipped.height() >= 8)) throw ToolError(QStringLiteral("That area is off the display."));
        const std::optional<DisplayInfo> display = displayOf(screen);
        if (!display) throw ToolError(QStringLiteral("Could not find that display."));
        plan.source = ScreenRecorder::Source::ofDisplay(*display, clipped);
        plan.screen = screen;
        plan.areaRect = clipped;
    } else if (target == u"select_area") {
        CaptureCoordinator::SelectionRequest request;
        request.hint = displayName(context) + QStringLiteral(" wants to record. Drag the area, Esc cancels");
        request.freeze = false;
        request.cancellation = context.cancellation;
        auto selecting = CaptureCoordinator::shared().runSelection(std::move(request));
        const CaptureCoordinator::SelectionOutcome chosen = co_await std::move(selecting);
        if (chosen.kind != CaptureCoordinator::SelectionOutcome::Kind::selected &&
            chosen.kind != CaptureCoordinator::SelectionOutcome::Kind::action)
            throw ToolError(QStringLiteral("The user cancelled the selection."));
        context.checkCancelled();
        plan.source = ScreenRecorder::Source::ofDisplay(chosen.target.display, chosen.rect);
        plan.screen = chosen.target.screen;
        plan.areaRect = chosen.rect;
    } else if (target == u"window" || target == u"select_window") {
        quint32 id = 0;
        if (target == u"window") {
            const AgentScreens::Window window = AgentScreens::findWindow(args);
            id = window.id;
            if (const std::optional<QString> size = args.string(QStringLiteral("window_size"))) {
                auto resizing = CaptureActions::resize(window, *size, AgentScreens::screen(window.frame));
                co_await std::move(resizing);
            }
        } else {
            auto picking = CaptureCoordinator::shared().runWindowPicker(context.cancellation);
            const std::optional<CaptureCoordinator::PickedWindow> picked = co_await std::move(picking);
            if (!picked) throw ToolError(QStringLiteral("The user cancelled the window selection."));
            id = picked->windowID;
        }
        context.checkCancelled();
        std::optional<RecordCommands::Plan> windowPlan = RecordCommands::windowPlan(id);
        if (!windowPlan) throw ToolError(QStringLiteral("That window is no longer available."));
        plan = std::move(*windowPlan);
    } else {
        throw ToolError(QStringLiteral("Unknown target ") + ToolOutput::quoted(target) + QStringLiteral("."));
    }

    // The rest of the start.
    plan.gif = gif;
    plan.countdown = int(clampedInteger(args, QStringLiteral("countdown"), 0, 10).value_or(3));
    plan.showBar = args.boolean(QStringLiteral("show_controls"))
                       .value_or(Defaults::shared().boolean(QStringLiteral("recShowHUD")));
    plan.options = options(args, context);
    const quint32 displayID = plan.source.display.id;

    // Countdown, bookkeeping, control bar, start.
    RecordCommands::BeginOutcome began = RecordCommands::BeginOutcome::busy;
    try {
        auto beginning = RecordCommands::begin(std::move(plan), std::move(*reservation), context.cancellation);
        began = co_await std::move(beginning);
    } catch (const CancelledError&) {
        throw ToolError(QStringLiteral("Cancelled."));
    }
    switch (began) {
    case RecordCommands::BeginOutcome::started: break;
    case RecordCommands::BeginOutcome::countdownCancelled:
        throw ToolError(QStringLiteral("The user cancelled the recording countdown."));
    case RecordCommands::BeginOutcome::busy: throw ToolError(alreadyRunning);
    case RecordCommands::BeginOutcome::endedAtOnce:
        throw ToolError(QStringLiteral("The recording ended as soon as it started."));
    }

    // The session's own recording from now on.
    Started started;
    started.done = claim(context.session);
    started.token = r.startDate();
    const QSize size = r.recordingSize();
    started.facts = Json{
        {"state", "recording"},
        {"format", gif ? "gif" : "video"},
        {"target", target.toStdString()},
        {"display_id", displayID},
        {"size", {{"width", size.width()}, {"height", size.height()}}},
    };
    co_return started;
}

} // namespace

std::optional<qint64> clampedInteger(const ToolArgs& args, const QString& key, qint64 min, qint64 max) {
    const std::optional<qint64> value = args.integer(key);
    if (!value) return std::nullopt;
    return std::clamp(*value, min, max);
}

double clampedSeconds(const ToolArgs& args, const QString& key, double fallback, double min, double max) {
    if (!args.has(key)) return fallback;
    if (const std::optional<double> value = args.real(key)) return std::clamp(*value, min, max);
    // A text such as "1e999" reads as an infinity: the bound on its side.
    if (const std::optional<QString> text = args.string(key)) {
        bool ok = false;
        const double d = text->toDouble(&ok);
        if (std::isinf(d)) return d > 0 ? max : min;
    }
    return min;
}

RecordingOptions options(const ToolArgs& args, const ToolContext& context) {
    RecordingOptions o = RecordingOptions::fromPreferences();
    if (const auto fps = clampedInteger(args, QStringLiteral("fps"), 1, 60)) o.fps = int(*fps);
    if (const auto codec = args.string(QStringLiteral("codec"))) {
        if (*codec == u"h264") o.codec = RecordingCodec::h264;
        else if (*codec == u"hevc") o.codec = RecordingCodec::hevc;
    }
    if (const auto cap = args.string(QStringLiteral("max_resolution"))) {
        const QString c = cap->toLower();
        if (c == u"native") o.maxResolution = RecordingResolution::native;
        else if (c == u"4k" || c == u"uhd") o.maxResolution = RecordingResolution::uhd;
        else if (c == u"1080p" || c == u"fullhd") o.maxResolution = RecordingResolution::fullHD;
        else if (c == u"720p" || c == u"hd") o.maxResolution = RecordingResolution::hd;
    }
    const auto flag = [&](const char* key, bool& field) {
        if (const auto value = args.boolean(QString::fromLatin1(key))) field = *value;
    };
    flag("system_audio", o.systemAudio);
    flag("microphone", o.microphone);
    flag("mono_audio", o.monoAudio);
    flag("camera", o.webcam);
    flag("show_cursor", o.showCursor);
    flag("studio", o.studio);
    o.openEditorAfterStudio = args.boolean(QStringLiteral("open_editor")).value_or(false);
    flag("show_clicks", o.showClicks);
    flag("show_keystrokes", o.showKeystrokes);
    if (const auto fps = clampedInteger(args, QStringLiteral("gif_fps"), 1, 30)) o.gifFPS = int(*fps);
    if (const auto width = clampedInteger(args, QStringLiteral("gif_max_width"), 200, 2400)) o.gifMaxWidth = int(*width);
    if (const auto quality = args.string(QStringLiteral("gif_quality"))) {
        if (*quality == u"small") o.gifQuality = GIFQuality::small;
        else if (*quality == u"balanced") o.gifQuality = GIFQuality::balanced;
        else if (*quality == u"sharp") o.gifQuality = GIFQuality::sharp;
    }
    DeliveryOptions delivery;
    delivery.copyToClipboard = args.boolean(QStringLiteral("copy_to_clipboard")).value_or(false);
    delivery.showQuickAccess = args.boolean(QStringLiteral("show_thumbnail")).value_or(false);
    if (context.session) delivery.announcement = context.announcement(QStringLiteral("finished a recording"));
    o.delivery = std::move(delivery);
    return o;
}

QCoro::Task<Json> begin(ToolArgs args, ToolContext context) {
    auto beginning = beginRecording(std::move(args), std::move(context));
    Started started = co_await std::move(beginning);
    co_return started.facts;
}

QCoro::Task<ToolOutput> start(ToolArgs args, ToolContext context) {
    auto beginning = beginRecording(args, context);
    Started started = co_await std::move(beginning);
    const double limit = clampedSeconds(args, QStringLiteral("max_duration_seconds"), defaultSafetyLimit, 10, 3600);
    detach(guard(context.session, started.token, limit));
    ToolOutput out;
    out.json = started.facts;
    out.json["stops_automatically_after_seconds"] = qint64(limit);
    out.json["next"] = "Call stop_recording to finish and get the file.";
    tellSilentSources(out, recorder().soundFailures());
    out.summary = QStringLiteral("Started a ") + QString::fromStdString(started.facts["format"].get<std::string>()) +
                  QStringLiteral(" recording");
    co_return out;
}

QCoro::Task<ToolOutput> recordClip(ToolArgs args, ToolContext context) {
    const double duration = clampedSeconds(args, QStringLiteral("duration_seconds"), 10, 1, 300);
    auto beginning = beginRecording(args, context);
    Started started = co_await std::move(beginning);
    ScreenRecorder& r = recorder();
    const qint64 wholeDuration = qint64(duration);

    // Each progress must exceed the last: the recorded time goes back once
    // the movie's first frame is in (the time starts there), so a time that
    // has not grown past the one sent is not sent. The first is at 0, also
    // when a busy machine comes back to this call a second or more in.
    const auto recordingMessage = [wholeDuration](qint64 second) {
        return QStringLiteral("Recording\u2026 ") + QString::number(second) + QStringLiteral(" / ") +
               QString::number(wholeDuration) + QStringLiteral(" s");
    };
    qint64 lastSecond = 0;
    double lastSent = 0;
    if (sameDate(r.startDate(), started.token) && running(r.state()))
        context.progress(0, duration, recordingMessage(0));
    for (;;) {
        if (!sameDate(r.startDate(), started.token) || !running(r.state())) break;
        const double recorded = r.elapsed();
        if (duration <= recorded || context.cancellation.isCancelled()) break;
        const qint64 second = qint64(recorded);
        if (second != lastSecond && recorded > lastSent) {
            context.progress(recorded, duration, recordingMessage(second));
            lastSecond = second;
            lastSent = recorded;
        }
        // The last wait ends when the duration is reached, not up to a tick
        // later; and should it end late, the recording still ends there.
        const qint64 left = qint64(std::ceil((duration - recorded) * 1000));
        if (left <= clipTickMs) r.endAt(duration);
        auto sleeping = pause(std::clamp<qint64>(left, 1, clipTickMs));
        co_await std::move(sleeping);
    }

    RecordingDelivery delivered;
    if (sameDate(r.startDate(), started.token) && running(r.state())) {
        context.progress(duration, duration, QStringLiteral("Saving\u2026"));
        const TimerHandle ticker = savingTicker(context, duration, std::nullopt, QStringLiteral("Saving\u2026"));
        auto stopping = r.stopAndDeliver();
        delivered = co_await std::move(stopping);
    } else {
        // Someone else stopped it (or it ended by itself): its delivery
        // reaches this call through the session's collector.
        auto waiting = outcome(started.done);
        delivered = co_await std::move(waiting);
    }
    const std::optional<QString>& file = delivered.file;
    if (!file) throw notDelivered(delivered, QStringLiteral("The recording was cancelled or could not be saved."));
    const std::shared_ptr<MCPSession>& session = context.session;
    session->ownedCaptures.insert(nameOf(*file));
    if (context.cancellation.isCancelled()) {
        // The client never gets this answer: the file waits for its
        // stop_recording instead.
        if (sameDate(session->recordingToken, started.token)) session->lastRecording = delivered;
        throw ToolError(QStringLiteral("Cancelled."));
    }
    if (sameDate(session->recordingToken, started.token)) session->lastRecordingReturned = true;
    auto describing = describeRecording(*file, args,
                                        QStringLiteral("Recorded ") + QString::number(wholeDuration) +
                                            QStringLiteral(" s \u2192 ") + nameOf(*file),
                                        Json::object());
    ToolOutput out = co_await std::move(describing);
    tellSilentSources(out, delivered.soundFailures);
    co_return out;
}

QCoro::Task<ToolOutput> stop(ToolArgs args, ToolContext context) {
    const std::shared_ptr<MCPSession> session = context.session;
    ScreenRecorder& r = recorder();
    const QString saving = QStringLiteral("Saving the recording\u2026");
    // Another's recording, running or being saved, is handed over only once
    // the user allowed it.
    if (r.state() != State::idle && !isOwn(*session)) {
        auto asking = context.require(AgentAccess::Category::record, QStringLiteral("stop your recording and get the file"));
        co_await std::move(asking);
    }
    RecordingDelivery delivered;
    if (r.state() != State::idle) {
        context.progress(0, std::nullopt, saving);
        const TimerHandle ticker = savingTicker(context, 0, std::nullopt, saving);
        if (running(r.state())) {
            auto stopping = r.stopAndDeliver();
            delivered = co_await std::move(stopping);
        } else {
            auto waiting = r.waitForDelivery();
            delivered = co_await std::move(waiting);
        }
        if (!delivered.file) throw notDelivered(delivered, QStringLiteral("The recording could not be saved."));
    } else {
        // The session's recording ended by itself: once, its file or why
        // there is none.
        if (!session->lastRecordingReturned) {
            delivered = session->lastRecording;
            if (!delivered.file && !delivered.failure.isEmpty()) {
                session->lastRecordingReturned = true;
                throw ToolError(delivered.failure);
            }
        }
        if (!delivered.file) throw ToolError(QStringLiteral("Nothing is recording."));
    }
    const QString file = *delivered.file;
    session->ownedCaptures.insert(nameOf(file));
    session->lastRecordingReturned = true;
    auto describing = describeRecording(file, args, QStringLiteral("Stopped recording \u2192 ") + nameOf(file),
                                        Json::object());
    ToolOutput out = co_await std::move(describing);
    tellSilentSources(out, delivered.soundFailures);
    co_return out;
}

QCoro::Task<ToolOutput> control(ToolArgs args, ToolContext context) {
    const std::shared_ptr<MCPSession> session = context.session;
    ScreenRecorder& r = recorder();
    const QString action = args.string(QStringLiteral("action")).value_or(QStringLiteral("status"));
    if (action != u"status" && r.state() != State::idle && !isOwn(*session)) {
        auto asking = context.require(AgentAccess::Category::record, action + QStringLiteral(" your recording"));
        co_await std::move(asking);
    }
    if (action == u"pause") {
        r.pause();
    } else if (action == u"resume") {
        r.resume();
    } else if (action == u"cancel") {
        Clock::current().runLater(0, [] { recorder().cancel(false); });
    } else if (action == u"restart") {
        if (running(r.state())) {
            const std::optional<QDateTime> old = r.startDate();
            const double limit = safetyLimits().value(dateKey(old), defaultSafetyLimit);
            auto restarting = RecordCommands::restart();
            co_await std::move(restarting);
            // Only the recording this restart started becomes the session's.
            if (!sameDate(r.startDate(), old) && running(r.state())) {
                claim(session);
                detach(guard(session, r.startDate(), limit));
            }
        }
    } else if (action != u"status") {
        throw ToolError(QStringLiteral("Unknown action ") + ToolOutput::quoted(action) + QStringLiteral("."));
    }
    auto settling = pause(150);
    co_await std::move(settling);

    ToolOutput out;
    out.json = Json{{"state", stateName(r.state()).toStdString()}};
    if (running(r.state())) {
        out.json["elapsed_seconds"] = VideoActions::rounded(r.elapsed(), 1);
        out.json["started_by_you"] = sameDate(session->recordingToken, r.startDate());
        tellSilentSources(out, r.soundFailures());
    }
    out.summary = action == u"status" ? QStringLiteral("Checked recording") : QStringLiteral("Recording: ") + action;
    co_return out;
}

QCoro::Task<ToolOutput> describeRecording(QString path, ToolArgs args, QString summary, Json extra, QString what,
                                          CancellationToken cancellation) {
    ToolOutput out;
    out.json = AgentFiles::describe(path);
    Schema::merge(out.json, extra);
    auto reading = VideoActions::mediaInfo(path);
    const Json media = co_await std::move(reading);
    Schema::merge(out.json, media);
    if (const std::optional<QString> target = args.string(QStringLiteral("save_to"))) {
        const bool overwrite = args.boolean(QStringLiteral("overwrite")).value_or(false);
        try {
            auto copying = AgentFiles::saveCopy(path, *target, std::nullopt, overwrite);
            const QString copy = co_await std::move(copying);
            out.json["saved_copy"] = copy.toStdString();
        } catch (const ToolError& e) {
            // The file is in the history all the same: say under which id.
            throw ToolError(e.message() + QStringLiteral(" The ") + what + QStringLiteral(" was saved as \u201C") + nameOf(path) +
                                QStringLiteral("\u201D."),
                            e.denied());
        }
    }
    double at = 0;
    if (const auto it = out.json.find("duration_seconds"); it != out.json.end() && it->is_number())
        at = std::min(it->get<double>() / 2, 1.0);
    auto loading = AgentImage::load(path, at);
    const std::optional<QImage> image = co_await std::move(loading);
    if (image) {
        auto attaching = AgentFiles::attachPreview(*image, &out,
                                                   args.boolean(QStringLiteral("return_image")).value_or(true),
                                                   std::move(cancellation));
        co_await std::move(attaching);
    }
    out.summary = summary;
    co_return out;
}

} // namespace RecordingActions
