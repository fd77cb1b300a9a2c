// The record commands of the capture coordinator: they choose what to record
// (an area through the selection overlay, a window through the picker, a
// whole display), run the countdown, show the control bar and start the
// recorder, and they remember the source so that a recording can be
// restarted.

#include "Capture/CaptureCoordinator.h"
#include "Capture/CountdownController.h"
#include "Capture/RecordCommands.h"
#include "Platform/Defaults.h"
#include "Platform/ScreenSource.h"
#include "Platform/ScreenStream.h"
#include "Platform/WindowList.h"
#include "Recording/RecorderHUD.h"
#include "Recording/RecorderHUDModel.h"
#include "Settings/Prefs.h"
#include "Base/Coords.h"
#include "Shell/Permissions.h"
#include "Shell/Toast.h"
#include "WebService/Usage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace {


// What the last recording recorded, for a restart.
struct LastRecording {
    quint32 displayID = 0;
    std::optional<QRectF> sourceRect;
    bool gif = false;
    std::optional<quint32> windowID;
};
std::optional<LastRecording>& lastRecording() {
    static std::optional<LastRecording> last;
    return last;
}

bool g_starting = false;
QPointer<RecorderHUDPanel> g_recorderHUD;

QScreen* screenWithID(quint32 id) {
    for (QScreen* s : QGuiApplication::screens())
        if (Coords::displayID(s) == id) return s;
    return nullptr;
}

std::optional<DisplayInfo> displayWithID(quint32 id) {
    for (const DisplayInfo& d : ScreenSource::current().displays())
        if (d.id == id) return d;
    return std::nullopt;
}

std::optional<WindowInfo> windowWithID(quint32 id) {
    for (const WindowInfo& w : WindowList::current().windows())
        if (w.id == id && w.onScreen) return w;
    return std::nullopt;
}

// The size a window recording frames: the window's, or what of it is on
// the screens when it is too large to be framed whole (see ScreenStream), so
// that its frames are no larger than a recording of the screens.
QSizeF recordedSize(const QRectF& frame) {
    QRect screens;
    for (const DisplayInfo& d : ScreenSource::current().displays()) screens |= d.frame.toAlignedRect();
    return ScreenStream::recordedPartOfWindow(frame.toAlignedRect(), screens).size().toSizeF();
}

} // namespace

class RecordTasks {
public:
    using C = CaptureCoordinator;

    static QCoro::Task<> area(bool gif, C::SelectionRequest request) {
        C::shared().m_recordChoice = CancellationToken();
        request.cancellation = C::shared().m_recordChoice;
        auto selecting = C::shared().runSelection(std::move(request));
        const C::SelectionOutcome outcome = co_await std::move(selecting);
        if (outcome.kind == C::SelectionOutcome::Kind::switchToWindowPicker) {
            C::shared().recordWindow(gif);
        } else if (outcome.kind == C::SelectionOutcome::Kind::selected) {
            auto starting = RecordCommands::startArea(outcome.rect, outcome.target.display, outcome.target.screen, gif);
            co_await std::move(starting);
        }
    }

    static QCoro::Task<> window(bool gif) {
        C::shared().m_recordChoice = CancellationToken();
        auto picking = C::shared().runWindowPicker(C::shared().m_recordChoice);
        const std::optional<C::PickedWindow> picked = co_await std::move(picking);
        if (!picked) co_return;
        auto starting = RecordCommands::startWindow(picked->windowID, gif, false);
        co_await std::move(starting);
    }
};

namespace RecordCommands {

QCoro::Task<> startArea(QRectF rect, DisplayInfo display, QPointer<QScreen> screen, bool gif) {
    auto starting = start(ScreenRecorder::Source::ofDisplay(display, rect), screen, rect, gif, std::nullopt, false);
    co_await std::move(starting);
}

QCoro::Task<> startWindow(quint32 windowID, bool gif, bool skipCountdown) {
    if (!windowWithID(windowID)) {
        Toast::show(QStringLiteral("That window is no longer available"), Toast::kSeconds);
        co_return;
    }
    std::optional<Plan> plan = windowPlan(windowID);
    if (!plan) {
        Toast::show(QStringLiteral("Could not start recording"), Toast::kSeconds);
        co_return;
    }
    auto starting = start(plan->source, plan->screen, plan->areaRect, gif, windowID, skipCountdown);
    co_await std::move(starting);
}

std::optional<Plan> windowPlan(quint32 windowID) {
    const std::optional<WindowInfo> window = windowWithID(windowID);
    if (!window) return std::nullopt;
    // The display that holds the window's centre.
    std::optional<DisplayInfo> display;
    for (const DisplayInfo& d : ScreenSource::current().displays())
        if (d.frame.contains(window->frame.center())) display = d;
    if (!display) {
        const auto all = ScreenSource::current().displays();
        if (!all.empty()) display = all.front();
    }
    if (!display) return std::nullopt;
    Plan plan;
    plan.source = ScreenRecorder::Source::ofWindow(windowID, recordedSize(window->frame), *display);
    plan.screen = screenWithID(display->id);
    plan.areaRect = window->frame.translated(-display->frame.topLeft());
    plan.windowID = windowID;
    return plan;
}

QCoro::Task<> startDisplay(std::optional<quint32> displayID, bool gif, bool skipCountdown) {
    QPointer<QScreen> screen = displayID ? screenWithID(*displayID) : nullptr;
    if (!screen) screen = Coords::screenUnderMouse();
    const quint32 id = displayID && screen && Coords::displayID(screen) == *displayID ? *displayID
                       : screen                                                      ? Coords::displayID(screen)
                                                                                      : 0;
    std::optional<DisplayInfo> display = displayWithID(id);
    if (!display && !screen) {
        const auto all = ScreenSource::current().displays();
        if (!all.empty()) display = all.front();
    }
    if (!display) {
        Toast::show(QStringLiteral("Could not find that display"), Toast::kSeconds);
        co_return;
    }
    auto starting = start(ScreenRecorder::Source::ofDisplay(*display), screen, std::nullopt, gif, std::nullopt,
                          skipCountdown);
    co_await std::move(starting);
}

bool starting() { return g_starting; }

Reservation::~Reservation() {
    if (!m_held) return;
    g_starting = false;
    // A recording that ended while this start was on its way kept its bar
    // (its idle notice found a start on its way); with nothing started, the
    // bar goes now.
    if (CaptureCoordinator::shared().recorder().state() == ScreenRecorder::State::idle) removeRecorderHUD();
}

std::optional<Reservation> reserve() {
    if (g_starting || CaptureCoordinator::shared().recorder().state() != ScreenRecorder::State::idle)
        return std::nullopt;
    g_starting = true;
    return Reservation();
}

RecorderHUDPanel* recorderHUD() { return g_recorderHUD.data(); }

quint32 showRecorderHUD(bool gif, QScreen* screen, std::optional<QRectF> areaRect) {
    removeRecorderHUD();
    g_recorderHUD = new RecorderHUDPanel(&CaptureCoordinator::shared().recorder(), gif, screen, areaRect, [] {
        QMetaObject::invokeMethod(
            qApp, [] { CaptureCoordinator::shared().restartRecording(); }, Qt::QueuedConnection);
    });
    return g_recorderHUD->present();
}

void removeRecorderHUD() {
    RecorderHUDPanel* bar = g_recorderHUD.data();
    g_recorderHUD = nullptr;
    if (!bar) return;
    bar->model()->teardown();
    bar->hide();
    bar->deleteLater();
}

void recorderStateChanged(ScreenRecorder::State state) {
    // Observers hear of a change later, from the event loop: by then a new
    // recording may be on its way with a bar of its own, which stays.
    const ScreenRecorder::State now = CaptureCoordinator::shared().recorder().state();
    if (state == ScreenRecorder::State::idle && now == ScreenRecorder::State::idle && !g_starting) removeRecorderHUD();
}

namespace {

// The start itself, while the caller holds the starting flag. Throws the
// recorder's start failure; a cancelled token after the countdown throws
// CancelledError.
QCoro::Task<BeginOutcome> launch(Plan plan, std::optional<CancellationToken> cancellation) {
    CaptureCoordinator& coordinator = CaptureCoordinator::shared();
    ScreenRecorder& recorder = coordinator.recorder();
    const bool gif = plan.gif;

    // Countdown; calling it off leaves no trace.
    if (plan.countdown > 0) {
        auto counting = CountdownController::run(plan.countdown, plan.screen.data());
        const bool completed = co_await std::move(counting);
        if (!completed) co_return BeginOutcome::countdownCancelled;
    }
    if (cancellation) cancellation->throwIfCancelled();
    if (recorder.state() != ScreenRecorder::State::idle) co_return BeginOutcome::busy;

    // Usage.
    const RecordingOptions& options = plan.options;
    Usage::count(gif ? QStringLiteral("record.gif") : QStringLiteral("record.video"));
    if (options.studio) Usage::count(QStringLiteral("record.studio"));
    if (options.webcam) Usage::count(QStringLiteral("record.camera"));
    if (options.microphone) Usage::count(QStringLiteral("record.microphone"));

    // What is recorded, for a restart and the next area recording.
    const ScreenRecorder::Source& source = plan.source;
    const quint32 displayID = source.display.id;
    const std::optional<QRectF> sourceRect =
        source.kind == ScreenRecorder::Source::Kind::display ? source.sourceRect : std::nullopt;
    lastRecording() = LastRecording{displayID, sourceRect, gif, plan.windowID};
    if (sourceRect) Prefs::setLastRecordingArea(RememberedArea{*sourceRect, displayID});

    // The control bar, shown before the start so that the recording
    // leaves its window out.
    QList<quint32> excluded;
    if (plan.showBar) excluded << showRecorderHUD(gif, plan.screen.data(), plan.areaRect);

    // Start.
    try {
        auto startingRecorder = recorder.start(source, gif, excluded, options);
        co_await std::move(startingRecorder);
    } catch (...) {
        removeRecorderHUD();
        throw;
    }
    // A recording that ended before the start returned has no use for a bar
    // (its idle notice came while the start still ran).
    if (recorder.state() == ScreenRecorder::State::idle) {
        removeRecorderHUD();
        co_return BeginOutcome::endedAtOnce;
    }
    const QSize size = recorder.recordingSize();
    if (!gif && size.width() > 1)
        Toast::show(QStringLiteral("Recording %1×%2 at %3 fps").arg(size.width()).arg(size.height()).arg(options.fps), 2.0);
    co_return BeginOutcome::started;
}

// The user's start: the countdown and bar from the preferences, a failed
// start as a toast.
QCoro::Task<> startHeld(ScreenRecorder::Source source, QPointer<QScreen> screen, std::optional<QRectF> areaRect,
                        bool gif, std::optional<quint32> windowID, bool skipCountdown) {
    Plan plan;
    plan.source = std::move(source);
    plan.screen = screen;
    plan.areaRect = areaRect;
    plan.gif = gif;
    plan.windowID = windowID;
    plan.countdown = skipCountdown ? 0 : int(Defaults::shared().integer(QStringLiteral("recCountdown")));
    plan.showBar = Defaults::shared().boolean(QStringLiteral("recShowHUD"));
    plan.options = RecordingOptions::fromPreferences();
    try {
        auto launching = launch(std::move(plan), std::nullopt);
        co_await std::move(launching);
    } catch (const std::exception& e) {
        Toast::show(QStringLiteral("Could not start recording: ") + describeError(e), Toast::kSeconds);
    }
}

} // namespace

QCoro::Task<> start(ScreenRecorder::Source source, QPointer<QScreen> screen, std::optional<QRectF> areaRect,
                    bool gif, std::optional<quint32> windowID, bool skipCountdown) {
    // One recording on its way at a time: a second command while the first
    // counts down or starts would otherwise start a second recording.
    std::optional<Reservation> held = reserve();
    if (!held) co_return;
    auto startingHeld = startHeld(std::move(source), screen, areaRect, gif, windowID, skipCountdown);
    co_await std::move(startingHeld);
}

QCoro::Task<> restart() {
    const std::optional<LastRecording> config = lastRecording();
    ScreenRecorder& recorder = CaptureCoordinator::shared().recorder();
    if (!config || g_starting) co_return;
    if (recorder.state() != ScreenRecorder::State::recording && recorder.state() != ScreenRecorder::State::paused)
        co_return;
    g_starting = true;
    const Reservation held;
    recorder.cancel(true);
    for (int i = 0; i < 100 && recorder.state() != ScreenRecorder::State::idle; ++i) {
        auto sleeping = Clock::current().sleep(50);
        co_await std::move(sleeping);
    }
    if (recorder.state() != ScreenRecorder::State::idle) co_return;
    // The old recording's bar goes now: its idle notice finds a start on its way.
    removeRecorderHUD();
    QPointer<QScreen> screen = screenWithID(config->displayID);
    const std::optional<DisplayInfo> display = displayWithID(config->displayID);
    if (!display) {
        Toast::show(QStringLiteral("Could not restart recording"), Toast::kSeconds);
        co_return;
    }
    Toast::show(QStringLiteral("Restarting recording…"), Toast::kSeconds);
    if (config->windowID) {
        if (const std::optional<WindowInfo> window = windowWithID(*config->windowID)) {
            auto starting = startHeld(ScreenRecorder::Source::ofWindow(window->id, recordedSize(window->frame), *display), screen,
                                  std::nullopt, config->gif, config->windowID, true);
            co_await std::move(starting);
            co_return;
        }
        Toast::show(QStringLiteral("That window is gone. Recording the screen instead"), Toast::kSeconds);
        auto starting = startHeld(ScreenRecorder::Source::ofDisplay(*display), screen, std::nullopt, config->gif,
                              std::nullopt, true);
        co_await std::move(starting);
        co_return;
    }
    auto starting = startHeld(ScreenRecorder::Source::ofDisplay(*display, config->sourceRect), screen, config->sourceRect,
                          config->gif, std::nullopt, true);
    co_await std::move(starting);
}

QCoro::Task<BeginOutcome> begin(Plan plan, Reservation reservation, CancellationToken cancellation) {
    const Reservation held = std::move(reservation);
    auto launching = launch(std::move(plan), cancellation);
    co_return co_await std::move(launching);
}

} // namespace RecordCommands

// --- the coordinator's record commands ---------------------------------------

void CaptureCoordinator::recordArea(bool gif) {
    note(QStringLiteral("recordArea gif=%1").arg(gif ? 1 : 0));
    if (m_dryRun || m_recorder.state() != RecorderState::idle || RecordCommands::starting()) return;
    const std::optional<RememberedArea> previous = Prefs::lastRecordingArea();
    SelectionRequest request;
    request.hint = previous ? QStringLiteral("Previous ") + (gif ? QStringLiteral("GIF") : QStringLiteral("recording")) +
                                  QStringLiteral(" area shown. Drag to reselect, ↩ starts, W picks a window")
                            : QStringLiteral("Drag the area to record. ↩ full screen, W a window, Esc cancels");
    if (m_selectionRunning || !Permissions::ensureScreenCapture()) return;
    m_frontmostContext = CaptureContext::frontmost();
    if (previous) request.initialSelection = SelectionRequest::Initial{previous->rect, previous->displayID};
    request.allowWindowSwitch = true;
    detach(RecordTasks::area(gif, std::move(request)));
}

void CaptureCoordinator::recordWindow(bool gif) {
    note(QStringLiteral("recordWindow gif=%1").arg(gif ? 1 : 0));
    if (m_dryRun || m_recorder.state() != RecorderState::idle || m_windowPickerRunning || RecordCommands::starting())
        return;
    if (!Permissions::ensureScreenCapture()) return;
    detach(RecordTasks::window(gif));
}

void CaptureCoordinator::recordFullscreen(bool gif, std::optional<quint32> displayID) {
    note(QStringLiteral("recordFullscreen gif=%1 display=%2")
             .arg(gif ? 1 : 0)
             .arg(displayID ? QString::number(*displayID) : QStringLiteral("none")));
    if (m_dryRun || m_recorder.state() != RecorderState::idle || RecordCommands::starting()) return;
    if (!Permissions::ensureScreenCapture()) return;
    detach(RecordCommands::startDisplay(displayID, gif, false));
}

void CaptureCoordinator::restartRecording() {
    note(QStringLiteral("restartRecording"));
    if (m_dryRun) return;
    detach(RecordCommands::restart());
}
