#include "Recording/ScreenRecorder.h"

#include "Capture/OutputPipeline.h"
#include "History/QuickAccessManager.h"
#include "Platform/AudioSource.h"
#include "Platform/CameraSource.h"
#include "Platform/Defaults.h"
#include "Platform/DisplaySleep.h"
#include "Platform/Displays.h"
#include "Platform/OwnWindowsWatch.h"
#include "Platform/FrameScaler.h"
#include "Platform/MediaProbe.h"
#include "Platform/MovieWriter.h"
#include "Platform/FileLock.h"
#include "Platform/Paths.h"
#include "Platform/SafeFiles.h"
#include "Platform/ScreenStream.h"
#include "Platform/Task.h"
#include "Recording/RecorderFeatures.h"
#include "Recording/RecordingTimeBase.h"
#include "Recording/RecoveryMarker.h"
#include "Recording/SampleQueue.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditorWindow.h"
#include "Recording/WebcamOverlay.h"
#include "Recording/WebcamWriter.h"
#include "Settings/Prefs.h"
#include "Formats/ImageUtils.h"
#include "Shell/PostCaptureAction.h"
#include "Shell/Toast.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QElapsedTimer>
#include <QStorageInfo>
#include <QUuid>
#include <QCoroTimer>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <stop_token>
#include <unistd.h>
#include <utility>

namespace {

constexpr int kGIFMaxFrames = 3000;
// A sound source that has delivered nothing for this long, or for its
// longest delay so far and kStallMarginNs more, has stopped (a server's
// monitor delivers its first samples up to 2 s late).
constexpr qint64 kStallNs = 2500000000LL;
constexpr qint64 kStallMarginNs = 1500000000LL;
// At the stop, each source is read until its samples reach the stop's
// moment: for its longest delay so far and this margin more, and never
// longer than kSoundTailLimitMs (the quit's grace is 4 s).
constexpr qint64 kSoundTailMarginNs = 300000000LL;
constexpr qint64 kSoundTailLimitMs = 2500;

QString inputName(int input) { return soundSourceName(AudioInput(input)); }

AppError startError(const QString& message) { return AppError(AppInfo::errorDomain, 3, message); }

// Files of the recordings under way or being finished; the clean-up spares them.
QStringList& filesInUse() {
    static QStringList files;
    return files;
}

// Set once the app is quitting: what is not finished by then keeps its
// marker for the next launch.
bool& quitting() {
    static bool value = false;
    return value;
}

// Finishings and recoveries under way; quitting waits for them.
int& busyCountRef() {
    static int count = 0;
    return count;
}
int busyCount() { return busyCountRef(); }
struct Finishing {
    Finishing() { ++busyCountRef(); }
    ~Finishing() { --busyCountRef(); }
    Finishing(const Finishing&) = delete;
    Finishing& operator=(const Finishing&) = delete;
};

// Who waits for a salvage: the launch's recovery, which a quit stops at
// once (the part stays for the next launch), or a recording being
// finished, which has the quit's grace.
enum class SalvageFor { launch, finishing };

// The stops of the salvages under way (GUI thread only).
std::vector<std::pair<SalvageFor, std::stop_source>>& salvageStops() {
    static std::vector<std::pair<SalvageFor, std::stop_source>> stops;
    return stops;
}

// A stop for the salvages of one recovery, asked for by stopSalvages()
// while it lives.
class SalvageStop {
public:
    explicit SalvageStop(SalvageFor road) { salvageStops().emplace_back(road, m_source); }
    ~SalvageStop() {
        auto& stops = salvageStops();
        stops.erase(std::remove_if(stops.begin(), stops.end(),
                                   [this](const auto& s) { return s.second == m_source; }),
                    stops.end());
    }
    SalvageStop(const SalvageStop&) = delete;
    SalvageStop& operator=(const SalvageStop&) = delete;
    std::stop_token token() const { return m_source.get_token(); }

private:
    std::stop_source m_source;
};

// Stops the salvages for `road` (all of them without one).
void stopSalvages(std::optional<SalvageFor> road = std::nullopt) {
    for (auto& [r, source] : salvageStops())
        if (!road || r == *road) source.request_stop();
}

// What the user reads when a recording could not be finished for want of
// room or a failed write: why, and how much of it is kept for the next
// launch (which recovers exactly that), or that nothing could be.
QString keptMessage(const QString& why, double seconds) {
    return QStringLiteral("Recording stopped: %1. The first %2 s recorded are kept in %3 and recovered at the next "
                          "launch once there is room.")
        .arg(why, QString::number(seconds, 'f', 1), RecoveryFiles::inProgressDir());
}
QString nothingKeptMessage(const QString& why) {
    return QStringLiteral("Recording failed: %1. Nothing recorded could be kept.").arg(why);
}
// What became of a recording, after why its stream ended by itself (when it did).
QString afterStreamEnd(const QString& streamWhy, const QString& what) {
    return streamWhy.isEmpty() ? what : streamWhy + QStringLiteral(". ") + what;
}

// Shorter recovered movies are not worth a place in the History.
constexpr double kShortestRecovered = 0.5;
// A GIF needs this many frames.
constexpr int kFewestGIFFrames = 3;

// The frames of a GIF frame folder ("frame_000000.jpg", …).
int gifFrameCount(const QString& folder) {
    return int(QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::CaseSensitive).size());
}

// Whether the folder's file system has less room than the folder's files
// take: encoding them then failed for want of room, not for bad frames.
bool lacksRoomFor(const QString& folder) {
    qint64 bytes = 0;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& f : files) bytes += f.size();
    QStorageInfo storage(folder);
    storage.refresh();
    return storage.isValid() && storage.bytesAvailable() < std::max<qint64>(bytes, 1 << 20);
}

// What the user reads when the finished recording (`file`) could not be put
// in the History: why, as far as it can be told, and that the recording
// (`kept`) is kept, when it still is.
QString notStoredMessage(const QString& file, const QString& kept) {
    const QString history = Paths::historyFolder();
    QStorageInfo storage(history);
    storage.refresh();
    const bool full = storage.isValid() && storage.bytesAvailable() < std::max<qint64>(QFileInfo(file).size(), 1 << 20);
    const QString why = full ? QStringLiteral("not enough room in %1").arg(history)
                             : QStringLiteral("it could not be stored in %1").arg(history);
    if (!QFileInfo::exists(kept)) {
        qWarning("Framelux: the recording %s is gone from %s", qPrintable(kept), qPrintable(RecoveryFiles::inProgressDir()));
        return QStringLiteral("Could not store the recording: %1. Nothing recorded could be kept.").arg(why);
    }
    return QStringLiteral("Could not store the recording: %1. It is kept in %2 and recovered at the next launch.")
        .arg(why, RecoveryFiles::inProgressDir());
}

bool pref(const char* key) { return Defaults::shared().boolean(QString::fromLatin1(key)); }

// The windows a display recording leaves out: the caller's and every window
// of ours (the editor the user works in as much as a toast), but those drawn
// to be recorded with the screen.
QList<quint32> leftOut(QList<quint32> windows) {
    for (WId id : OwnWindows::leftOutOfRecordings())
        if (!windows.contains(quint32(id))) windows << quint32(id);
    return windows;
}

} // namespace

struct ScreenRecorder::Recording {
    Source source;
    RecordingOptions options;
    bool plainGIF = false;
    bool studioGIF = false;
    bool studio = false;
    QString moviePath;
    QString frameDir;
    QSizeF areaSize;
    QRectF areaGlobal;
    bool micRecorded = false;
    std::unique_ptr<ScreenStream> stream;
    QList<quint32> excludedByCaller;        // of a display recording
    QMetaObject::Connection ownWindowsWatch; // keeps the left-out windows current
    std::shared_ptr<AudioSource> systemAudio;
    std::shared_ptr<AudioSource> microphone;
    bool soundFailed[2] = {false, false}; // of AudioInput: said once
    std::unique_ptr<QTimer> soundWatch;   // looks for sources that stopped delivering
    std::shared_ptr<MovieWriter> writer;
    std::shared_ptr<FileLock> claim; // of the InProgress folder, until the recording is delivered
    QString failure;                 // why writing stopped (GIF frames), or empty
    QString streamEndedWhy;          // why the stream ended by itself, or empty
    QString notDelivered;            // RecordingDelivery::failure once it is finished
    std::atomic_bool stopRequested{false};
    qint64 activeSinceNs = 0; // the start of the recorded time on the frames' clock (monotonicNs)
    qint64 startedNs = 0;     // the moment of the recorder's start date on that clock
    bool alignedToFirstFrame = false; // the recorded time starts with the first frame
    // The camera of a movie recording: the bubble (GUI thread), the camera
    // movie's file, and what the tear-down takes from both.
    std::unique_ptr<WebcamOverlay> webcam;
    QString cameraPath;
    std::vector<WebcamPlacement> cameraPlacements;
    std::shared_ptr<WebcamWriter> cameraWriter;
};

struct ScreenRecorder::SampleState {
    std::shared_ptr<Recording> rec;
    std::shared_ptr<MovieWriter> writer;
    std::shared_ptr<WebcamWriter> webcamWriter;
    // Where every sample goes on the movie's time line.
    RecordingTimeBase time;
    // When each source last delivered (its first chance: the start).
    qint64 lastArrivalNs[2] = {0, 0};
    bool watched[2] = {false, false}; // a source that runs and may stall
    bool heard[2] = {false, false};
    bool gifAfterResume = false;
    int audioTrack[2] = {-1, -1}; // writer track of AudioInput::system, ::microphone
    bool meterMic = false;
    qint64 lastLevelNs = 0;
    QSize gifSize;
    int gifIndex = 0;
    std::optional<qint64> gifLastIndex; // stream tick of the last GIF frame
    qint64 gifLastKey = 0;              // the image of the last GIF frame
    QByteArray gifLastJpeg;
    std::unique_ptr<FrameScaler> scaler;
    bool failureReported = false;
    bool gifFailed = false;             // a frame could not be written: no more are
    // While the movie's writer starts, frames wait: the first, and the
    // newest up to the writer's queue.
    bool writerStarting = false;
    std::deque<StreamFrame> framesWaiting;
    int framesDropped = 0;
};

ScreenRecorder::Source ScreenRecorder::Source::ofDisplay(DisplayInfo display, std::optional<QRectF> rect) {
    Source s;
    s.kind = Kind::display;
    s.display = std::move(display);
    s.sourceRect = rect;
    return s;
}

ScreenRecorder::Source ScreenRecorder::Source::ofWindow(quint32 windowId, QSizeF size, DisplayInfo display) {
    Source s;
    s.kind = Kind::window;
    s.windowId = windowId;
    s.windowSize = size;
    s.display = std::move(display);
    return s;
}

ScreenRecorder::Hooks& ScreenRecorder::hooks() {
    static Hooks h = RecorderFeatures::all();
    return h;
}

ScreenRecorder::ScreenRecorder() : m_queue(std::make_unique<SampleQueue>()), m_q(std::make_unique<SampleState>()) {}

ScreenRecorder::~ScreenRecorder() { stopThreads(); }

void ScreenRecorder::abandon() {
    quitting() = true;
    stopSalvages();
    if (hooks().stopEncoding) hooks().stopEncoding();
    stopThreads();
}

void ScreenRecorder::stopThreads() {
    if (m_rec) {
        m_rec->soundWatch.reset();
        if (m_rec->webcam) {
            m_rec->webcam->setFrameHandler({});
            m_rec->webcam->stop();
            m_rec->webcam.reset();
        }
        if (m_rec->stream) m_rec->stream->stop();
        if (m_rec->systemAudio) m_rec->systemAudio->stop();
        if (m_rec->microphone) m_rec->microphone->stop();
    }
    if (m_queue) m_queue->sync([this] { *m_q = SampleState{}; });
    // A writer still open keeps its fragments on disk, and the marker stays,
    // for the next launch.
    if (m_rec && m_rec->writer) m_rec->writer->cancel();
    m_rec.reset();
}

QCoro::Task<> ScreenRecorder::finishForQuit(int graceMs) {
    if (m_state == State::recording || m_state == State::paused) stop();
    stopSalvages(SalvageFor::launch);
    QPointer<ScreenRecorder> self(this);
    auto settled = [self] { return busyCount() == 0 && (!self || !self->m_rec); };
    // Finishing ends in many places (delivery, encoding, recovery): the
    // count is looked at a few times a second until it is zero.
    auto waitUntilSettled = [settled](int ms) -> QCoro::Task<> {
        QElapsedTimer clock;
        clock.start();
        while (!settled() && clock.elapsed() < ms) co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    };
    co_await waitUntilSettled(graceMs);
    if (settled()) co_return;
    // What still runs (a long GIF, a salvage) stops here and keeps its marker.
    quitting() = true;
    if (hooks().stopEncoding) hooks().stopEncoding();
    stopSalvages();
    co_await waitUntilSettled(5000);
}

double ScreenRecorder::elapsed() const {
    double t = m_accumulated;
    if (m_activeSince) t += double(m_activeSince->msecsTo(Clock::current().now())) / 1000.0;
    return t;
}

std::optional<ScreenRecorder::Source> ScreenRecorder::recordingSource() const {
    if (!m_rec) return std::nullopt;
    return m_rec->source;
}

quint64 ScreenRecorder::droppedFrames() const {
    if (!m_rec) return 0;
    quint64 n = m_rec->stream ? m_rec->stream->droppedFrames() : 0;
    if (m_rec->writer) n += m_rec->writer->droppedFrames();
    return n;
}

void ScreenRecorder::setState(State s) {
    if (s == m_state) return;
    m_state = s;
    // Background work stands still from the start to the finished file.
    if (s == State::idle) m_lanePause.reset();
    else if (!m_lanePause) m_lanePause.emplace();
    // Observers run from the event loop, each change in the order it happened.
    const auto observers = stateObservers;
    QPointer<ScreenRecorder> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, observers, s] {
            for (const auto& observer : observers) observer(s);
            if (self) emit self->stateChanged(s);
        },
        Qt::QueuedConnection);
}

// --- start ------------------------------------------------------------------

// What a start has settled before anything runs: the recording, its frame
// size, what the stream captures, and the folder its files go to.
struct ScreenRecorder::StartPlan {
    std::shared_ptr<Recording> rec;
    QSize size;
    StreamSettings stream;
    QString folder;
    int systemTrack = -1; // writer track of each sound source, -1: none
    int micTrack = -1;
    int channels = 2;
};

// Undoes what the start made when a later step fails: nothing is left behind.
struct ScreenRecorder::StartUndo {
    std::shared_ptr<Recording> rec;
    SampleQueue& queue;
    SampleState& samples;
    bool armed = true;
    ~StartUndo() {
        if (!armed) return;
        if (rec->stream) rec->stream->stop();
        if (rec->systemAudio) rec->systemAudio->stop();
        if (rec->microphone) rec->microphone->stop();
        // Frames that waited for the writer, and what was placed.
        queue.sync([this] { samples = SampleState{}; });
        if (rec->writer) rec->writer->cancel();
        for (const QString& path : {rec->moviePath, rec->frameDir}) {
            if (path.isEmpty()) continue;
            if (QFileInfo(path).isDir()) QDir(path).removeRecursively();
            else QFile::remove(path);
            RecoveryFiles::removeMarkerOf(path);
            filesInUse().removeAll(path);
        }
    }
};

QCoro::Task<> ScreenRecorder::start(Source source, bool gif, QList<quint32> excludeWindows, RecordingOptions options) {
    // Busy from here on: a second start while this one waits does nothing.
    if (m_state != State::idle || m_starting) co_return;
    m_starting = true;
    m_endAfterStart.reset();
    struct Busy {
        bool& flag;
        ~Busy() { flag = false; }
    } busy{m_starting};

    StartPlan plan = planStart(source, gif, excludeWindows, options);
    StartUndo undo{plan.rec, *m_queue, *m_q};
    // Fresh sample state, before the first sound can arrive: what the sound
    // sources deliver while the rest starts is the movie's when its time
    // comes after the first frame's.
    m_queue->sync([this] { *m_q = SampleState{}; });
    m_soundFailures.clear();
    const MovieSettings movie = prepareFiles(plan);
    prepareSamples(plan);
    auto starting = startSources(plan, movie);
    const std::array<QString, 2> openFailure = co_await std::move(starting);
    watchSources(plan.rec, openFailure);
    undo.armed = false;

    beginRecording(plan, openFailure);
    startAccompaniments(*plan.rec, gif);
    if (const std::optional<EndAfterStart> end = std::exchange(m_endAfterStart, std::nullopt))
        end->cancelled ? cancel(end->silent) : stop();
    co_return;
}

// The kind of recording, its area and frame size, what the stream captures,
// and the data folder, claimed for this recording; throws when any of them
// cannot be had.
ScreenRecorder::StartPlan ScreenRecorder::planStart(const Source& source, bool gif,
                                                    const QList<quint32>& excludeWindows,
                                                    const RecordingOptions& options) {
    StartPlan plan;
    auto rec = std::make_shared<Recording>();
    plan.rec = rec;
    rec->source = source;
    rec->options = options;
    const bool studioGIFHook = bool(hooks().renderStudioGIF);
    rec->studioGIF = gif && options.studio && studioGIFHook;
    rec->plainGIF = gif && !rec->studioGIF;
    rec->studio = options.studio && !rec->plainGIF;
    if (rec->plainGIF && !hooks().encodeGIF) throw startError(QStringLiteral("GIF recording is not available"));
    if (options.fps < 1 || options.fps > 240) throw startError(QStringLiteral("The frame rate %1 cannot be recorded").arg(options.fps));
    if (rec->plainGIF && options.gifFPS < 1) throw startError(QStringLiteral("The frame rate %1 cannot be recorded").arg(options.gifFPS));

    // Area and frame size.
    const DisplayInfo& display = source.display;
    const double scale = display.scale > 0 ? display.scale : 1.0;
    QRectF area;
    if (source.kind == Source::Kind::window)
        area = QRectF(QPointF(0, 0), source.windowSize);
    else
        area = source.sourceRect.value_or(QRectF(QPointF(0, 0), display.frame.size()));
    plan.size = rec->plainGIF
                    ? RecordingMath::gifFrameSize(area.size(), scale, options.gifMaxWidth, options.gifQuality)
                    : RecordingMath::movieFrameSize(area.size(), scale, options.maxResolution);
    if (plan.size.width() < 2 || plan.size.height() < 2)
        throw startError(QStringLiteral("The area is too small to record"));
    rec->areaSize = area.size();
    rec->areaGlobal = source.kind == Source::Kind::window ? QRectF() : area.translated(display.frame.topLeft());

    StreamSettings& stream = plan.stream;
    stream.fps = rec->plainGIF ? options.gifFPS : options.fps;
    stream.showCursor = options.showCursor && !options.studio;
    if (source.kind == Source::Kind::window) {
        stream.windowId = source.windowId;
    } else {
        const QPointF o = display.frame.topLeft();
        stream.area = QRect(int(std::floor(o.x() + area.x() * scale)), int(std::floor(o.y() + area.y() * scale)),
                            int(area.width() * scale), int(area.height() * scale));
        rec->excludedByCaller = excludeWindows;
        stream.excluded = leftOut(excludeWindows);
    }

    // Every sound source asked for has its track, silent where the source
    // fails or has not delivered yet.
    int tracks = 0;
    plan.systemTrack = !gif && options.systemAudio ? tracks++ : -1;
    plan.micTrack = !gif && options.microphone ? tracks++ : -1;
    plan.channels = options.monoAudio ? 1 : 2;
    rec->micRecorded = plan.micTrack >= 0;

    QString why;
    const std::optional<QString> folder = RecoveryFiles::usableFolder(&why);
    if (!folder) throw startError(why);
    plan.folder = *folder;
    // Another Framelux recording into this data folder would take the
    // marker's place.
    rec->claim = RecoveryFiles::claim();
    if (!rec->claim) throw startError(QStringLiteral("Another Framelux is recording into %1").arg(plan.folder));
    return plan;
}

// A GIF's frame folder, with its marker; or the movie writer's settings
// (the writer starts beside the stream).
MovieSettings ScreenRecorder::prepareFiles(const StartPlan& plan) {
    Recording& rec = *plan.rec;
    const RecordingOptions& options = rec.options;
    MovieSettings ms;
    if (rec.plainGIF) {
        rec.frameDir = plan.folder + u'/' + RecoveryFiles::newFrameFolderName();
        if (!QDir().mkdir(rec.frameDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            throw startError(QStringLiteral("Could not create the folder for recordings"));
        filesInUse() << rec.frameDir;
        // A recording still being finished keeps its marker under another name.
        RecoveryFiles::setMarkerAside();
        RecoveryFiles::writeMarker({QStringLiteral("gif"), rec.frameDir, options.gifFPS});
        return ms;
    }
    rec.moviePath = plan.folder + u'/' + RecoveryFiles::newMovieName();
    ms.path = rec.moviePath;
    ms.size = plan.size;
    ms.fps = options.fps;
    ms.codec = options.codec == RecordingCodec::hevc ? MovieSettings::Codec::hevc : MovieSettings::Codec::h264;
    ms.bitRate = RecordingMath::movieBitRate(plan.size, options.fps, options.codec);
    ms.keyFrameInterval = RecordingMath::keyFrameInterval(options.fps);
    ms.audioTracks = int(plan.systemTrack >= 0) + int(plan.micTrack >= 0);
    ms.audioChannels = plan.channels;
    filesInUse() << rec.moviePath;
    return ms;
}

// The sample state of the recording, before the first frame or sound can
// arrive.
void ScreenRecorder::prepareSamples(const StartPlan& plan) {
    m_queue->sync([this, &plan] {
        m_q->rec = plan.rec;
        m_q->writerStarting = !plan.rec->plainGIF;
        m_q->time = RecordingTimeBase(1000000000LL / std::max(1, plan.stream.fps));
        m_q->audioTrack[int(AudioInput::system)] = plan.systemTrack;
        m_q->audioTrack[int(AudioInput::microphone)] = plan.micTrack;
        m_q->time.setTrack(int(AudioInput::system), plan.systemTrack >= 0, plan.channels);
        m_q->time.setTrack(int(AudioInput::microphone), plan.micTrack >= 0, plan.channels);
        m_q->gifSize = plan.size;
    });
}

// The stream, the movie's writer and the sound sources start side by side,
// the stream and the sources off the GUI thread: the movie starts with its
// first frame whatever the sources do (frames wait for the writer, whose
// encoders take a while on a busy machine), and a sound server slow to
// answer (up to the source's own limit) or an X server kept busy by another
// client leaves the app answering meanwhile. Throws when the stream or the
// writer failed, once everything has been awaited; ends with why each sound
// source asked for has no sound from the start (empty: it runs).
QCoro::Task<std::array<QString, 2>> ScreenRecorder::startSources(StartPlan plan, MovieSettings movie) {
    const std::shared_ptr<Recording> rec = plan.rec;
    const int channels = plan.channels;
    rec->stream = ScreenStream::create();
    QPointer<ScreenRecorder> self(this);
    // Our windows stay out of a display recording, also those that appear
    // while it starts or runs: each is announced before it maps.
    if (rec->source.kind == Source::Kind::display)
        rec->ownWindowsWatch = connect(&OwnWindows::notifier(), &OwnWindows::Notifier::changed, this,
                                       [weak = std::weak_ptr<Recording>(rec)] {
                                           if (const auto r = weak.lock(); r && r->stream)
                                               r->stream->setExcluded(leftOut(r->excludedByCaller));
                                       });
    auto startingStream = runBlocking([this, self, stream = plan.stream, target = rec->stream.get()] {
        target->start(
            stream, [this](const StreamFrame& f) { m_queue->post([this, f] { handleFrame(f); }); },
            [self](const QString& reason) {
                qInfo("Framelux: the recording's stream ended: %s", qPrintable(reason));
                QMetaObject::invokeMethod(
                    qApp, [self, reason] { if (self) self->streamEnded(reason); }, Qt::QueuedConnection);
            });
    });
    auto open = [this, self, channels](AudioInput input) -> std::shared_ptr<AudioSource> {
        // The microphone, when there is one (a server that cannot be asked
        // leaves the opening to say why).
        if (input == AudioInput::microphone && AudioSource::microphoneAvailable() == false)
            throw AppError(AppInfo::errorDomain, -1,
                           QStringLiteral("No microphone was found (the default input is only an output's monitor)"));
        std::shared_ptr<AudioSource> src = AudioSource::create();
        src->start(
            input, channels, [this, input](const AudioChunk& c) { m_queue->post([this, input, c] { handleAudio(int(input), c); }); },
            [self, input](const QString& why) {
                const qint64 at = monotonicNs();
                QMetaObject::invokeMethod(
                    qApp, [self, input, at, why] { if (self) self->soundSourceFailed(int(input), at, why); },
                    Qt::QueuedConnection);
            });
        return src;
    };
    auto opening = [open](AudioInput input, bool wanted) -> QCoro::Task<std::pair<std::shared_ptr<AudioSource>, QString>> {
        if (!wanted) co_return {};
        try {
            auto task = runBlocking([open, input] { return open(input); });
            co_return std::pair{co_await std::move(task), QString()};
        } catch (const std::exception& e) {
            co_return std::pair{std::shared_ptr<AudioSource>(), describeError(e)};
        }
    };
    auto systemOpening = opening(AudioInput::system, plan.systemTrack >= 0);
    auto micOpening = opening(AudioInput::microphone, plan.micTrack >= 0);
    // The writer opens its encoders meanwhile, on this thread.
    std::exception_ptr failed;
    if (!rec->plainGIF) {
        try {
            std::shared_ptr<MovieWriter> writer = MovieWriter::create();
            writer->start(movie); // throws with the encoder's reason; removes its file
            rec->writer = writer;
        } catch (...) {
            failed = std::current_exception();
        }
    }
    if (rec->writer) handFramesToWriter(rec);
    // Each is awaited, whatever the others did: nothing may start after a
    // failed start has been undone.
    try {
        co_await std::move(startingStream);
    } catch (...) {
        if (!failed) failed = std::current_exception();
    }
    auto [system, systemWhy] = co_await std::move(systemOpening);
    auto [mic, micWhy] = co_await std::move(micOpening);
    rec->systemAudio = std::move(system);
    rec->microphone = std::move(mic);
    if (failed) {
        disconnect(rec->ownWindowsWatch);
        std::rethrow_exception(failed);
    }
    co_return std::array<QString, 2>{systemWhy, micWhy};
}

// The marker, now that the movie is on disk; the frames that waited go to
// the writer, and the next ones follow them.
void ScreenRecorder::handFramesToWriter(const std::shared_ptr<Recording>& rec) {
    RecoveryFiles::setMarkerAside();
    RecoveryFiles::writeMarker({QStringLiteral("video"), rec->moviePath, 0});
    m_queue->sync([this, rec] {
        m_q->writer = rec->writer;
        m_q->writerStarting = false;
        if (m_q->framesDropped > 0)
            qInfo("Framelux: %d frames left out while the movie's writer started", m_q->framesDropped);
        for (const StreamFrame& frame : std::exchange(m_q->framesWaiting, {})) handleFrame(frame);
    });
}

// A source that runs is watched from here; one that could not open is
// silence from the start.
void ScreenRecorder::watchSources(const std::shared_ptr<Recording>& rec, const std::array<QString, 2>& openFailure) {
    const QString& systemWhy = openFailure[size_t(AudioInput::system)];
    const QString& micWhy = openFailure[size_t(AudioInput::microphone)];
    if (!systemWhy.isEmpty()) qWarning("Framelux: recording without system audio: %s", qPrintable(systemWhy));
    if (!micWhy.isEmpty()) qWarning("Framelux: recording without the microphone: %s", qPrintable(micWhy));
    const qint64 openedNs = monotonicNs();
    m_queue->sync([this, rec, openedNs, &openFailure] {
        for (const auto& [input, source] : {std::pair{int(AudioInput::system), rec->systemAudio.get()},
                                            std::pair{int(AudioInput::microphone), rec->microphone.get()}}) {
            if (!openFailure[size_t(input)].isEmpty()) m_q->time.fail(input, openedNs);
            m_q->watched[input] = source != nullptr;
            m_q->lastArrivalNs[input] = openedNs;
        }
        // The meter follows the microphone when it runs, else the system audio.
        m_q->meterMic = rec->microphone != nullptr;
    });
}

// The recording runs from here: its state, its clock, the sources' failures
// said, and the watch over the sources.
void ScreenRecorder::beginRecording(const StartPlan& plan, const std::array<QString, 2>& openFailure) {
    const std::shared_ptr<Recording>& rec = plan.rec;
    m_rec = rec;
    m_options = rec->options;
    m_recordingSize = plan.size;
    m_micRecorded = rec->micRecorded;
    m_startDate = Clock::current().now();
    m_accumulated = 0;
    m_endAt.reset();
    m_activeSince = m_startDate;
    rec->activeSinceNs = rec->startedNs = monotonicNs();
    setState(State::recording);
    // The first frame may have come while the sources opened.
    std::optional<qint64> firstFrameNs;
    m_queue->sync([this, &firstFrameNs] {
        if (m_q->time.started()) firstFrameNs = m_q->time.startNs();
    });
    if (firstFrameNs) alignToFirstFrame(rec, *firstFrameNs);
    for (int input : {int(AudioInput::system), int(AudioInput::microphone)}) {
        const QString& why = openFailure[size_t(input)];
        if (!why.isEmpty()) soundSourceFailed(input, rec->activeSinceNs, why);
    }
    if (rec->systemAudio || rec->microphone) {
        rec->soundWatch = std::make_unique<QTimer>();
        connect(rec->soundWatch.get(), &QTimer::timeout, this, &ScreenRecorder::watchSound);
        rec->soundWatch->start(250);
    }
}

// What accompanies the recording, from its first moment: keeping the
// display awake may first have to reach the session bus, which can take a
// while; the camera, for movies only.
void ScreenRecorder::startAccompaniments(Recording& rec, bool gif) {
    if (hooks().startCompanions) hooks().startCompanions(*this, rec.areaGlobal, rec.plainGIF);
    if (rec.options.webcam && !gif) startWebcam(rec);
    if (pref("recPreventSleep")) DisplaySleep::prevent(QStringLiteral("Framelux screen recording"));
    QuickAccessManager::shared().orderOutAll();
    PostCaptureAction::recordingStarted();
}

// --- pause, resume, stop ------------------------------------------------------

// The movie starts with its first frame, which comes a few ticks after the
// stream started (also before the sound sources had opened): the recorded
// time starts there too, so n seconds recorded are n seconds of movie. Once
// per recording, before any pause.
void ScreenRecorder::alignToFirstFrame(const std::shared_ptr<Recording>& rec, qint64 atNs) {
    if (rec != m_rec || rec->alignedToFirstFrame || m_state != State::recording || !m_startDate ||
        m_accumulated > 0)
        return;
    rec->alignedToFirstFrame = true;
    const qint64 offsetMs = (atNs - rec->startedNs) / 1000000;
    m_activeSince = m_startDate->addMSecs(offsetMs);
    rec->activeSinceNs = rec->startedNs + offsetMs * 1000000;
    if (m_endAt) planEnd();
}

void ScreenRecorder::pause() {
    if (m_state != State::recording) return;
    m_accumulated = elapsed();
    m_activeSince.reset();
    setState(State::paused);
    planEnd();
    // What was recorded goes to disk now: nothing waits in memory while paused.
    m_queue->post([this, at = monotonicNs()] {
        m_q->time.pause(at);
        if (m_q->writer) m_q->writer->flush();
    });
}

void ScreenRecorder::resume() {
    if (m_state != State::paused) return;
    m_activeSince = Clock::current().now();
    setState(State::recording);
    planEnd();
    m_queue->post([this, at = monotonicNs()] {
        m_q->time.resume(at);
        m_q->gifAfterResume = true;
    });
}

void ScreenRecorder::endAt(double seconds) {
    if (m_state != State::recording && m_state != State::paused) return;
    m_endAt = seconds;
    planEnd();
}

// Puts endAt()'s time on the frames' clock; paused, the recording has no
// planned end until it resumes.
void ScreenRecorder::planEnd() {
    std::optional<qint64> at;
    if (m_endAt && m_state == State::recording) at = monotonicNs() + qint64((*m_endAt - elapsed()) * 1e9);
    m_queue->post([this, at] { m_q->time.setEnd(at); });
}

// Frames and sound after a stop or cancel request are not part of the
// recording, however long the event loop takes to start finishing.
void ScreenRecorder::freezeSamples() {
    if (m_state != State::recording && m_state != State::paused) return;
    const qint64 at = monotonicNs();
    m_queue->post([this, at] { m_q->time.stop(at); });
}

// While the start runs the state is still idle: a stop or cancel then is
// kept for the moment the recording runs, instead of being lost while the
// recording goes on.
bool ScreenRecorder::endAfterStart(EndAfterStart end) {
    if (m_state != State::idle || !m_starting) return false;
    if (!m_endAfterStart) m_endAfterStart = end;
    return true;
}

void ScreenRecorder::stop() {
    if (endAfterStart({false, false})) return;
    freezeSamples();
    QPointer<ScreenRecorder> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self || (self->m_state != State::recording && self->m_state != State::paused)) return;
            self->setState(State::stopping);
            detach(self->finish(false, false));
        },
        Qt::QueuedConnection);
}

void ScreenRecorder::cancel(bool silent) {
    if (endAfterStart({true, silent})) return;
    freezeSamples();
    QPointer<ScreenRecorder> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, silent] {
            if (!self || (self->m_state != State::recording && self->m_state != State::paused)) return;
            self->setState(State::stopping);
            detach(self->finish(true, silent));
        },
        Qt::QueuedConnection);
}

namespace {

QCoro::Task<RecordingDelivery> deliveryOf(QPointer<RecordingWaiter> waiter) {
    if (!waiter->done) co_await qCoro(waiter.data(), &RecordingWaiter::finished);
    RecordingDelivery delivery = waiter->delivery;
    waiter->deleteLater();
    co_return delivery;
}

} // namespace

QCoro::Task<RecordingDelivery> ScreenRecorder::stopAndDeliver() {
    if (m_state != State::recording && m_state != State::paused) co_return RecordingDelivery{};
    QPointer<RecordingWaiter> waiter = new RecordingWaiter;
    m_waiters.push_back(waiter);
    stop();
    co_return co_await deliveryOf(waiter);
}

QCoro::Task<RecordingDelivery> ScreenRecorder::waitForDelivery() {
    if (m_state == State::idle) co_return RecordingDelivery{};
    QPointer<RecordingWaiter> waiter = new RecordingWaiter;
    // While stopping, the recording being finished is the one waited for.
    if (m_state == State::stopping && m_finishingWaiters) m_finishingWaiters->push_back(waiter);
    else m_waiters.push_back(waiter);
    co_return co_await deliveryOf(waiter);
}

QCoro::Task<std::optional<QString>> ScreenRecorder::stopAndWait() {
    auto stopping = stopAndDeliver();
    co_return (co_await std::move(stopping)).file;
}

QCoro::Task<std::optional<QString>> ScreenRecorder::waitForFinish() {
    auto waiting = waitForDelivery();
    co_return (co_await std::move(waiting)).file;
}

void ScreenRecorder::setExcludedWindows(const QList<quint32>& windows) {
    if (!m_rec || !m_rec->stream || m_rec->source.kind != Source::Kind::display) return;
    m_rec->excludedByCaller = windows;
    m_rec->stream->setExcluded(leftOut(windows));
}

void ScreenRecorder::streamEnded(const QString& why) {
    if (m_state != State::recording && m_state != State::paused) return;
    if (m_rec && m_rec->streamEndedWhy.isEmpty()) m_rec->streamEndedWhy = why;
    stop();
}

void ScreenRecorder::writerFailed() {
    if (m_state == State::recording || m_state == State::paused) stop();
}

void ScreenRecorder::gifFrameFailed(const QString& why) {
    if (m_state != State::recording && m_state != State::paused) return;
    if (m_rec) m_rec->failure = why;
    stop();
}

// --- samples (on the sample queue) --------------------------------------------

void ScreenRecorder::handleFrame(const StreamFrame& frame) {
    SampleState& q = *m_q;
    if (!q.rec) return;
    if (q.writerStarting) {
        q.framesWaiting.push_back(frame);
        if (int(q.framesWaiting.size()) > MovieWriter::kQueueDepth) {
            q.framesWaiting.erase(q.framesWaiting.begin() + 1);
            ++q.framesDropped;
        }
        return;
    }
    const bool first = !q.time.started();
    RecordingTimeBase::Placed placed = q.time.frame(frame.timeNs, frame.index);
    if (!placed.frame) return;
    if (q.rec->plainGIF) {
        saveGIFFrame(frame);
        return;
    }
    if (!q.writer) return;
    if (first) {
        qInfo("Framelux: the recording's first frame arrived, captured %.3f s before",
              double(monotonicNs() - frame.timeNs) / 1e9);
        QPointer<ScreenRecorder> self(this);
        QMetaObject::invokeMethod(
            qApp, [self, rec = q.rec, at = frame.timeNs] { if (self) self->alignToFirstFrame(rec, at); },
            Qt::QueuedConnection);
    }
    // The sound that waited for this frame goes first: the writer takes
    // each track in its own order.
    for (const RecordingTimeBase::Sound& sound : placed.sound) writeAudio(sound);
    q.writer->appendVideo(frame.image, *placed.frame);
    for (const RecordingTimeBase::Camera& camera : placed.camera) writeCamera(camera);
    if (q.writer->failed() && !q.failureReported) {
        q.failureReported = true;
        QPointer<ScreenRecorder> self(this);
        QMetaObject::invokeMethod(qApp, [self] { if (self) self->writerFailed(); }, Qt::QueuedConnection);
    }
}

// GIF frames carry no time stamps: the encoder shows frame k at k/fps. So
// every tick of the stream leaves a file, and a tick the stream could not
// serve repeats the frame before it.
void ScreenRecorder::saveGIFFrame(const StreamFrame& frame) {
    SampleState& q = *m_q;
    if (q.gifIndex >= kGIFMaxFrames || q.gifFailed) return;
    if (q.gifAfterResume) {
        q.gifAfterResume = false; // a resume: the pause leaves no frames
        q.gifLastIndex.reset();
    }
    if (q.gifIndex == 0 && !q.gifLastIndex) qInfo("Framelux: the recording's first frame arrived");
    if (!q.scaler) q.scaler = std::make_unique<FrameScaler>();
    // A still screen repeats its frame: its JPEG is the last one again.
    const bool repeat = !q.gifLastJpeg.isEmpty() && frame.image.cacheKey() == q.gifLastKey;
    const std::optional<QByteArray> jpeg =
        repeat ? std::optional(q.gifLastJpeg) : ImageUtils::jpegData(q.scaler->scaled(frame.image, q.gifSize), 0.85);
    q.gifLastKey = frame.image.cacheKey();
    qint64 missed = q.gifLastIndex && !q.gifLastJpeg.isEmpty() ? frame.index - *q.gifLastIndex - 1 : 0;
    q.gifLastIndex = frame.index;
    QString failure;
    auto write = [&q, &failure](const QByteArray& bytes) {
        if (!failure.isEmpty()) return;
        QFile file(QStringLiteral("%1/frame_%2.jpg").arg(q.rec->frameDir).arg(q.gifIndex, 6, 10, QLatin1Char('0')));
        // A frame that could not be encoded still uses up its number; one
        // that could not be written (a full disk) ends the recording.
        if (!bytes.isEmpty()) {
            const bool written = file.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                                 file.write(bytes) == bytes.size() && file.flush();
            if (!written) {
                // QFile's own text for a failed flush says little; the system's says why.
                failure = QString::fromLocal8Bit(std::strerror(errno));
                file.close();
                file.remove();
                return;
            }
        }
        ++q.gifIndex;
    };
    for (; missed > 0 && q.gifIndex < kGIFMaxFrames - 1; --missed) write(q.gifLastJpeg);
    if (jpeg) q.gifLastJpeg = *jpeg;
    write(jpeg ? *jpeg : q.gifLastJpeg);
    if (!failure.isEmpty()) {
        q.gifFailed = true;
        qWarning("Framelux: GIF frame not written: %s", qPrintable(failure));
        QPointer<ScreenRecorder> self(this);
        QMetaObject::invokeMethod(qApp, [self, failure] { if (self) self->gifFrameFailed(failure); }, Qt::QueuedConnection);
        return;
    }
    if (q.gifIndex >= kGIFMaxFrames) {
        QPointer<ScreenRecorder> self(this);
        QMetaObject::invokeMethod(qApp, [self] {
            Toast::show(QStringLiteral("GIF length limit reached. Stopping"), Toast::kSeconds);
            if (self) self->stop();
        }, Qt::QueuedConnection);
    }
}

void ScreenRecorder::handleAudio(int input, const AudioChunk& chunk) {
    SampleState& q = *m_q;
    if (!q.rec) return;
    q.lastArrivalNs[input] = monotonicNs();
    if (!q.heard[input]) {
        q.heard[input] = true;
        // Where it lies in the movie: the sources open beside the screen
        // stream, so the movie may start before a source has any sound.
        qInfo("Framelux: the %s's first sound arrived, captured %.3f s before, %s", qPrintable(inputName(input)),
              double(q.lastArrivalNs[input] - chunk.timeNs) / 1e9,
              q.time.started() ? qPrintable(QStringLiteral("%1 s into the movie")
                                                .arg(double(chunk.timeNs - q.time.startNs()) / 1e9, 0, 'f', 3))
                               : "before its first frame");
    }
    if (q.meterMic == (input == int(AudioInput::microphone))) meter(chunk);
    for (const RecordingTimeBase::Sound& sound : q.time.sound(input, chunk).sound) writeAudio(sound);
}

void ScreenRecorder::writeAudio(const RecordingTimeBase::Sound& sound) {
    SampleState& q = *m_q;
    if (!q.writer || q.audioTrack[sound.input] < 0) return;
    q.writer->appendAudio(q.audioTrack[sound.input], sound.chunk.samples.data(), sound.chunk.frames(),
                          sound.chunk.channels, sound.pts);
}

void ScreenRecorder::meter(const AudioChunk& chunk) {
    SampleState& q = *m_q;
    if (chunk.timeNs - q.lastLevelNs <= 80000000LL) return;
    q.lastLevelNs = chunk.timeNs;
    if (chunk.samples.empty()) return;
    float peak = 0;
    for (size_t i = 0; i < chunk.samples.size(); i += 8) peak = std::max(peak, std::fabs(chunk.samples[i]));
    peak = std::min(peak, 1.0f);
    QPointer<ScreenRecorder> self(this);
    QMetaObject::invokeMethod(qApp, [self, peak] { if (self && self->onAudioLevel) self->onAudioLevel(peak); },
                              Qt::QueuedConnection);
}

// --- camera -------------------------------------------------------------------

void ScreenRecorder::startWebcam(Recording& rec) {
    // The bubble, at the bottom-right of the recorded screen's work area.
    const DisplayInfo& display = rec.source.display;
    const QRectF work = display.visibleFrame.isEmpty() ? display.frame : display.visibleFrame;
    rec.webcam = std::make_unique<WebcamOverlay>(work.toAlignedRect());
    // The camera movie's writer, which creates nothing before the first frame.
    rec.cameraPath = RecoveryFiles::inProgressDir() + QStringLiteral("/framelux-camera-") +
                     QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".mov");
    filesInUse() << rec.cameraPath;
    auto writer = std::make_shared<WebcamWriter>(rec.cameraPath, 30);
    m_queue->sync([this, writer] { m_q->webcamWriter = writer; });
    // Camera frames hop onto the sample queue.
    rec.webcam->setFrameHandler([this](const CameraFrame& f) { m_queue->post([this, f] { handleCamera(f); }); });
    // Placements of the bubble over the recorded area.
    RecordingRegion region(rec.areaGlobal);
    if (rec.source.kind == Source::Kind::window) {
        region = RecordingRegion(rec.source.windowId, QRectF(QPointF(), rec.source.windowSize));
        region.refresh(true);
    }
    QPointer<ScreenRecorder> self(this);
    rec.webcam->follow(region, [self] { return self ? self->elapsed() : 0.0; });
    // The bubble is left out of the capture from before it maps (it is
    // one of our windows marked as never captured).
    rec.webcam->start();
}

// Camera frames wait on the time base until a screen frame shows their moment.
void ScreenRecorder::handleCamera(const CameraFrame& frame) {
    SampleState& q = *m_q;
    if (!q.rec || !q.webcamWriter) return;
    for (const RecordingTimeBase::Camera& camera : q.time.camera(frame).camera) writeCamera(camera);
}

void ScreenRecorder::writeCamera(const RecordingTimeBase::Camera& camera) {
    SampleState& q = *m_q;
    if (q.webcamWriter) q.webcamWriter->append(camera.frame.image, camera.ns);
}

// --- finishing ----------------------------------------------------------------

QCoro::Task<> ScreenRecorder::finish(bool cancelled, bool silent) {
    const Finishing finishing;
    std::shared_ptr<Recording> rec = std::move(m_rec);
    SoundFailures soundFailures = std::exchange(m_soundFailures, {});
    // The callers waiting now wait for this recording; a recording started
    // while this one is delivered gets its own.
    auto waiters = std::make_shared<std::vector<QPointer<RecordingWaiter>>>(std::move(m_waiters));
    m_waiters.clear();
    m_finishingWaiters = waiters;
    auto notify = [this, waiters](const RecordingDelivery& delivery) {
        if (m_finishingWaiters == waiters) m_finishingWaiters.reset();
        for (const auto& w : *waiters)
            if (w) w->finish(delivery);
    };

    // Tear-down.
    RecordingTimeline timeline;
    if (hooks().stopCompanions) hooks().stopCompanions(*this, timeline);
    // The camera bubble: its placements kept, no frame handed on any more.
    if (rec && rec->webcam) {
        rec->cameraPlacements = rec->webcam->placements();
        rec->webcam->setFrameHandler({});
        rec->webcam->stop();
        rec->webcam.reset();
    }
    DisplaySleep::allow();
    if (rec) {
        rec->soundWatch.reset();
        disconnect(rec->ownWindowsWatch);
        // The movie closes once the sound of its last moment is in.
        if (!cancelled && !rec->plainGIF) co_await awaitSound(rec);
        // The stream and the sound sources stop side by side.
        auto stopStream = runBlocking([rec] { if (rec->stream) rec->stream->stop(); });
        auto stopSystem = runBlocking([rec] { if (rec->systemAudio) rec->systemAudio->stop(); });
        auto stopMicrophone = runBlocking([rec] { if (rec->microphone) rec->microphone->stop(); });
        co_await std::move(stopStream);
        co_await std::move(stopSystem);
        co_await std::move(stopMicrophone);
        // Ticks the capture could not serve (a late grab, every frame buffer
        // still held by an encoder that fell behind).
        if (const quint64 lost = rec->stream ? rec->stream->droppedFrames() : 0) {
            const QString why = rec->stream->droppedWhy();
            qInfo("Framelux: %llu frames dropped by the capture%s", static_cast<unsigned long long>(lost),
                  why.isEmpty() ? "" : qPrintable(QStringLiteral(": ") + why));
        }
    }
    bool sessionStarted = false;
    std::shared_ptr<WebcamWriter> cameraWriter;
    m_queue->sync([this, &sessionStarted, &cameraWriter, cancelled] {
        sessionStarted = m_q->time.started();
        // Every track as long as the picture: silence where a source had
        // nothing more.
        if (!cancelled)
            for (auto sounds = m_q->time.closing(); !sounds.empty(); sounds = m_q->time.closing())
                for (const RecordingTimeBase::Sound& sound : sounds) writeAudio(sound);
        cameraWriter = std::move(m_q->webcamWriter);
        *m_q = SampleState{};
    });
    if (rec) rec->cameraWriter = std::move(cameraWriter);
    QuickAccessManager::shared().orderInAll();
    PostCaptureAction::recordingStopped();
    m_startDate.reset();
    m_activeSince.reset();
    m_accumulated = 0;

    std::optional<QString> result;
    if (!rec) {
        setState(State::idle);
    } else if (rec->plainGIF) {
        result = co_await finishGIF(rec, cancelled, silent);
    } else {
        result = co_await finishMovie(rec, std::move(timeline), sessionStarted, cancelled, silent);
    }
    // Which source failed, and from when: the movie's track is silent there.
    if (cancelled || !rec || rec->plainGIF) soundFailures.clear();
    if (!soundFailures.empty()) Toast::show(SoundFailureText::message(soundFailures), Toast::kSeconds * 3);
    RecordingDelivery delivery{result, std::move(soundFailures), {}};
    if (!result && !cancelled && rec) delivery.failure = rec->notDelivered;
    notify(delivery);
}

// --- sound sources ------------------------------------------------------------

// On the GUI thread: the source of `input` has had no sound since `sinceNs`.
// Said once: on the control bar at once, after the stop in the message.
void ScreenRecorder::soundSourceFailed(int input, qint64 sinceNs, const QString& why) {
    if (!m_rec || m_rec->soundFailed[input] || (m_state != State::recording && m_state != State::paused)) return;
    m_rec->soundFailed[input] = true;
    double at = m_accumulated;
    if (m_activeSince) at = std::clamp(m_accumulated + double(sinceNs - m_rec->activeSinceNs) / 1e9, m_accumulated, elapsed());
    m_soundFailures.push_back(SoundFailure{AudioInput(input), at, why});
    qWarning("Framelux: no sound from the %s from %.1f s of the recording: %s", qPrintable(inputName(input)), at,
             qPrintable(why));
    m_queue->post([this, input, sinceNs] {
        m_q->time.fail(input, sinceNs);
        m_q->watched[input] = false;
    });
    emit soundFailed();
}

// A source that delivers nothing for longer than it ever took (and the
// server does not say it is idle) has stopped: a stalled server, a device
// that went quiet, a source that never delivered.
void ScreenRecorder::watchSound() {
    if (!m_rec || (m_state != State::recording && m_state != State::paused)) return;
    struct Seen {
        bool idle = false;
        qint64 limitNs = 0;
    };
    std::array<Seen, 2> seen;
    for (int input : {int(AudioInput::system), int(AudioInput::microphone)}) {
        const AudioSource* source = input == int(AudioInput::system) ? m_rec->systemAudio.get() : m_rec->microphone.get();
        if (!source) continue;
        seen[size_t(input)] = {source->idle(), std::max(kStallNs, source->delayNs() + kStallMarginNs)};
    }
    QPointer<ScreenRecorder> self(this);
    m_queue->post([this, self, rec = m_rec, seen, now = monotonicNs()] {
        if (m_q->rec != rec) return;
        for (int input : {int(AudioInput::system), int(AudioInput::microphone)}) {
            if (!m_q->watched[input]) continue;
            if (seen[size_t(input)].idle) m_q->lastArrivalNs[input] = now; // nothing is due
            if (now - m_q->lastArrivalNs[input] <= seen[size_t(input)].limitNs) continue;
            m_q->watched[input] = false;
            const QString why = m_q->heard[input] ? QStringLiteral("it stopped delivering sound")
                                                  : QStringLiteral("it never delivered sound");
            QMetaObject::invokeMethod(
                qApp,
                [self, input, since = m_q->lastArrivalNs[input], why] {
                    if (self) self->soundSourceFailed(input, since, why);
                },
                Qt::QueuedConnection);
        }
    });
}

// Waits until every running source's samples reach the stop's moment, for
// its longest delay so far and a margin more (a source that delivers in
// blocks sends the last block after the stop), within a limit.
QCoro::Task<> ScreenRecorder::awaitSound(std::shared_ptr<Recording> rec) {
    qint64 waitNs = 0;
    std::vector<int> inputs;
    for (int input : {int(AudioInput::system), int(AudioInput::microphone)}) {
        const AudioSource* source = input == int(AudioInput::system) ? rec->systemAudio.get() : rec->microphone.get();
        if (!source || rec->soundFailed[input]) continue;
        inputs.push_back(input);
        waitNs = std::max(waitNs, source->delayNs() + kSoundTailMarginNs);
    }
    if (inputs.empty()) co_return;
    const qint64 limitMs = std::min(waitNs / 1000000, kSoundTailLimitMs);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool complete = true;
        m_queue->sync([&] {
            for (int input : inputs) complete = complete && m_q->time.complete(input);
        });
        if (complete) break;
        if (clock.elapsed() >= limitMs) {
            qInfo("Framelux: the sound sources had not reached the stop after %lld ms", static_cast<long long>(clock.elapsed()));
            break;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
}

namespace {

// A second name of `movie` (a hard link, else a copy) as its clean
// companion: the movie delivered without the camera drawn in is that.
void keepAsClean(const QString& movie) {
    const QString name = RecoveryFiles::inProgressDir() + QStringLiteral("/framelux-clean-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".mov");
    if (::link(QFile::encodeName(movie).constData(), QFile::encodeName(name).constData()) != 0 &&
        !QFile::copy(movie, name)) {
        qWarning("Framelux: the clean movie could not be kept beside %s", qPrintable(movie));
        return;
    }
    TimelineStore::keep(name, TimelineStore::Companion::clean, movie);
    QFile::remove(name); // still there when the movie is not in the History
}

// Lets go of a recording's files once it is delivered or discarded.
struct Release {
    QString path;
    ~Release() { filesInUse().removeAll(path); }
};

void removeRecording(const QString& path) {
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
    RecoveryFiles::removeMarkerOf(path);
}

} // namespace

QCoro::Task<std::optional<QString>> ScreenRecorder::finishGIF(std::shared_ptr<Recording> rec, bool cancelled,
                                                              bool silent) {
    const QString frames = rec->frameDir;
    const Release release{frames};
    setState(State::idle);
    if (cancelled) {
        removeRecording(frames);
        if (!silent) Toast::show(QStringLiteral("Recording discarded"), Toast::kSeconds);
        co_return std::nullopt;
    }
    // A frame that could not be written stopped the recording: the frames
    // and the marker stay until there is room.
    if (!rec->failure.isEmpty()) {
        const int count = gifFrameCount(frames);
        if (count < kFewestGIFFrames) {
            qInfo("Framelux: removed %s: %d frames are too few for a GIF", qPrintable(frames), count);
            removeRecording(frames);
            rec->notDelivered = nothingKeptMessage(rec->failure);
        } else {
            rec->notDelivered = keptMessage(rec->failure, double(count) / std::max(1, rec->options.gifFPS));
        }
        Toast::show(rec->notDelivered, Toast::kSeconds * 3);
        co_return std::nullopt;
    }
    // The marker stays until the GIF is in the History: the next launch
    // encodes the frames again when the app ends before.
    Toast::show(QStringLiteral("Encoding GIF…"), Toast::kSeconds);
    qInfo("Framelux: encoding the GIF of %s", qPrintable(frames));
    const QString output = RecoveryFiles::inProgressDir() + u'/' + RecoveryFiles::newGIFName();
    bool encoded = false;
    if (hooks().encodeGIF) encoded = co_await hooks().encodeGIF(frames, rec->options.gifFPS, output, rec->options.gifQuality, false);
    if (!encoded) {
        QFile::remove(output);
        if (quitting()) co_return std::nullopt;
        if (lacksRoomFor(frames) && gifFrameCount(frames) >= kFewestGIFFrames) {
            const double seconds = double(gifFrameCount(frames)) / std::max(1, rec->options.gifFPS);
            rec->notDelivered = keptMessage(QStringLiteral("not enough room to encode the GIF"), seconds);
            Toast::show(rec->notDelivered, Toast::kSeconds * 3);
            co_return std::nullopt;
        }
        removeRecording(frames);
        Toast::show(QStringLiteral("GIF encoding failed"), Toast::kSeconds);
        rec->notDelivered = afterStreamEnd(rec->streamEndedWhy, QStringLiteral("The GIF could not be encoded."));
        co_return std::nullopt;
    }
    // The marker goes the moment the GIF is in the History, so an app that
    // ends during the rest of the delivery does not deliver it twice; the
    // frames left then are cleaned up at the next launch.
    auto delivering = OutputPipeline::deliverMedia(output, true, rec->options.delivery,
                                                   [frames](const QString&) { RecoveryFiles::removeMarkerOf(frames); });
    const std::optional<QString> delivered = co_await std::move(delivering);
    if (!delivered) {
        rec->notDelivered = notStoredMessage(output, frames);
        Toast::show(rec->notDelivered, Toast::kSeconds * 3);
        QFile::remove(output); // the frames and the marker stay for the next launch
        co_return std::nullopt;
    }
    removeRecording(frames);
    co_return delivered;
}

namespace {

struct Recovery {
    enum class Outcome { delivered, nothing, kept };
    Outcome outcome = Outcome::nothing;
    QString why;          // kept, nothing: the reason
    double duration = 0;  // delivered movie
    QString delivered;
};

// Delivers the playable part of an interrupted movie. The copy is made
// beside it, on the data folder's file system where the History is; the
// runtime folder is a small RAM file system. It has a name of its own
// (never taken for a recording) and goes when it is not delivered. Anything
// but "no playable part" keeps the movie; so does a stop (the next launch
// recovers it).
QCoro::Task<Recovery> recoverMovie(QString path, std::optional<std::stop_token> stop = std::nullopt) {
    std::optional<SalvageStop> ownStop;
    if (!stop) ownStop.emplace(SalvageFor::finishing);
    const std::stop_token token = stop ? *stop : ownStop->token();
    const QString salvaged = RecoveryFiles::inProgressDir() + u'/' + RecoveryFiles::newPartialCopyName();
    filesInUse() << salvaged;
    const Release releaseCopy{salvaged};
    struct Salvage {
        double duration = -1;
        bool playable = false;
        QString error;
    };
    qInfo("Framelux: recovering %s", qPrintable(path));
    auto salvaging = runBlocking([path, salvaged, token] {
        Salvage out;
        out.playable = MovieRepair::salvage(path, salvaged, &out.error, nullptr, token);
        if (out.playable) out.duration = MediaProbe::probe(salvaged).duration.value_or(-1.0);
        return out;
    });
    const Salvage result = co_await std::move(salvaging);
    Recovery r;
    if (token.stop_requested()) {
        QFile::remove(salvaged);
        qInfo("Framelux: the recovery of %s stopped for the quit; it is kept for the next launch", qPrintable(path));
        r.outcome = Recovery::Outcome::kept;
        r.why = QStringLiteral("the app quit");
        co_return r;
    }
    if (!result.error.isEmpty()) {
        QFile::remove(salvaged);
        qWarning("Framelux: interrupted recording not recovered: %s", qPrintable(result.error));
        r.outcome = Recovery::Outcome::kept;
        r.why = result.error;
        co_return r;
    }
    if (result.playable && !(result.duration >= 0)) {
        // Salvaged, but its length cannot be read: nothing says it is empty.
        QFile::remove(salvaged);
        qWarning("Framelux: interrupted recording not recovered: the salvaged movie's length could not be read");
        r.outcome = Recovery::Outcome::kept;
        r.why = QStringLiteral("its length could not be read");
        co_return r;
    }
    if (!(result.duration > kShortestRecovered)) {
        QFile::remove(salvaged);
        r.why = result.playable ? QStringLiteral("it holds only %1 s").arg(result.duration, 0, 'f', 1)
                                : QStringLiteral("it holds no whole frame");
        co_return r;
    }
    const std::optional<QString> delivered = co_await OutputPipeline::deliverMedia(salvaged, false, DeliveryOptions{});
    if (!delivered) {
        QFile::remove(salvaged);
        r.outcome = Recovery::Outcome::kept;
        r.why = QStringLiteral("it could not be stored in the History");
        co_return r;
    }
    qInfo("Framelux: recovered an interrupted recording of %.1f s as %s", result.duration, qPrintable(*delivered));
    r.outcome = Recovery::Outcome::delivered;
    r.duration = result.duration;
    r.delivered = *delivered;
    co_return r;
}

QCoro::Task<Recovery> recoverGIF(QString folder, qint64 fps, QString markerFile) {
    Recovery r;
    const int count = gifFrameCount(folder);
    if (count < kFewestGIFFrames || !ScreenRecorder::hooks().encodeGIF) {
        r.why = count < kFewestGIFFrames ? QStringLiteral("%1 frames are too few for a GIF").arg(count)
                                         : QStringLiteral("GIFs cannot be made here");
        co_return r;
    }
    const QString output = RecoveryFiles::inProgressDir() + u'/' + RecoveryFiles::newGIFName();
    const bool encoded =
        co_await ScreenRecorder::hooks().encodeGIF(folder, int(std::clamp<qint64>(fps, 1, 1000)), output, Prefs::gifQuality(), true);
    if (!encoded) {
        QFile::remove(output);
        if (quitting() || lacksRoomFor(folder)) {
            r.outcome = Recovery::Outcome::kept;
            r.why = quitting() ? QStringLiteral("the app quit") : QStringLiteral("not enough room to encode the GIF");
        }
        co_return r;
    }
    auto delivering = OutputPipeline::deliverMedia(output, true, DeliveryOptions{}, [markerFile](const QString&) {
        if (!markerFile.isEmpty()) QFile::remove(markerFile);
    });
    const std::optional<QString> delivered = co_await std::move(delivering);
    if (!delivered) {
        QFile::remove(output);
        r.outcome = Recovery::Outcome::kept;
        r.why = QStringLiteral("it could not be stored in the History");
        co_return r;
    }
    qInfo("Framelux: recovered an interrupted GIF recording as %s", qPrintable(*delivered));
    r.outcome = Recovery::Outcome::delivered;
    r.delivered = *delivered;
    co_return r;
}

// A movie whose file, or the InProgress folder, was removed while it
// recorded is still in the file the writer holds open: it is copied back to
// its path (the folder made again), from where it is finished as usual and
// the next launch finds it should the app end before it is in the History.
// Blocks: run off the GUI thread.
struct PutBack {
    bool removed = false; // the movie's path no longer named its file
    QString failure;      // why it could not be put back; empty when it was
};
PutBack putBackRemovedMovie(const MovieWriter& writer, const QString& movie) {
    PutBack out;
    out.removed = writer.fileRemoved();
    if (!out.removed) return out;
    const QString held = writer.heldFile();
    QString why;
    if (held.isEmpty()) {
        out.failure = QStringLiteral("its file was removed while it recorded");
    } else if (!RecoveryFiles::usableFolder(&why)) {
        out.failure = QStringLiteral("its file was removed while it recorded, and %1").arg(why.left(1).toLower() + why.mid(1));
    } else {
        SafeFiles::WriteOptions options;
        options.access = SafeFiles::Access::owner;
        options.replace = false;
        if (const std::optional<QString> failed = SafeFiles::copyFile(held, movie, options))
            out.failure = QStringLiteral("its file was removed while it recorded and could not be written again in %1 (%2)")
                              .arg(RecoveryFiles::inProgressDir(), *failed);
    }
    return out;
}

} // namespace

QCoro::Task<std::optional<QString>> ScreenRecorder::finishMovie(std::shared_ptr<Recording> rec,
                                                                RecordingTimeline timeline, bool sessionStarted,
                                                                bool cancelled, bool silent) {
    std::shared_ptr<MovieWriter> writer = std::move(rec->writer);
    const QString movie = rec->moviePath;
    const Release release{movie};
    // The camera movie is finished only on the road to a delivery; on every
    // other road its writer is dropped and the next launch's clean-up takes
    // what it wrote.
    const Release releaseCamera{rec->cameraPath};

    if (cancelled || !writer || !sessionStarted) {
        co_await discardMovie(writer, movie, cancelled, silent);
        if (!cancelled)
            rec->notDelivered = afterStreamEnd(rec->streamEndedWhy,
                                               QStringLiteral("The recording ended before its first frame; nothing was saved."));
        co_return std::nullopt;
    }
    const bool written = co_await closeMovie(writer);

    auto puttingBack = runBlocking([writer, movie] { return putBackRemovedMovie(*writer, movie); });
    const PutBack putBack = co_await std::move(puttingBack);
    if (putBack.removed && putBack.failure.isEmpty())
        qWarning("Framelux: the file of the recording %s was removed while it recorded; it is put back from the "
                 "file still open", qPrintable(movie));
    if (!putBack.failure.isEmpty()) {
        qWarning("Framelux: the recording %s is lost: %s", qPrintable(movie), qPrintable(putBack.failure));
        removeRecording(movie);
        rec->notDelivered = nothingKeptMessage(putBack.failure);
        Toast::show(rec->notDelivered, Toast::kSeconds * 3);
        co_return std::nullopt;
    }
    if (!written) co_return co_await keepWhatReachedTheDisk(*rec, movie, writer->error());

    // The timeline (clicks and pointer samples came with the tear-down).
    timeline.studio = rec->studio;
    timeline.areaWidth = rec->areaSize.width();
    timeline.areaHeight = rec->areaSize.height();
    timeline.microphone = rec->micRecorded;

    // A studio GIF is rendered from the movie; the marker goes once it is delivered.
    if (rec->studioGIF && hooks().renderStudioGIF) {
        const std::optional<QString> gif =
            co_await hooks().renderStudioGIF(movie, timeline, rec->options, rec->options.delivery);
        if (gif) removeRecording(movie);
        else
            rec->notDelivered = QStringLiteral("The recording could not be stored in the History. It is kept in %1 "
                                               "and recovered at the next launch.")
                                    .arg(RecoveryFiles::inProgressDir());
        co_return gif;
    }
    const QString levelled = co_await levelledVoice(*rec, movie);
    const FinishedMovie finished = co_await drawInCamera(*rec, levelled, timeline);
    co_return co_await deliverMovie(*rec, movie, finished, timeline);
}

QCoro::Task<> ScreenRecorder::discardMovie(std::shared_ptr<MovieWriter> writer, QString movie, bool cancelled,
                                           bool silent) {
    if (writer) {
        auto cancelling = runBlocking([writer] { writer->cancel(); });
        co_await std::move(cancelling);
    }
    setState(State::idle);
    if (!movie.isEmpty()) removeRecording(movie);
    if (cancelled && !silent) Toast::show(QStringLiteral("Recording discarded"), Toast::kSeconds);
    if (!cancelled) qInfo("Framelux: the recording ended before its first frame; nothing to keep");
}

QCoro::Task<bool> ScreenRecorder::closeMovie(std::shared_ptr<MovieWriter> writer) {
    auto finishing = runBlocking([writer] { return writer->finish(); });
    const bool written = co_await std::move(finishing);
    const quint64 dropped = writer->droppedFrames();
    if (dropped) qInfo("Framelux: %llu frames dropped by the encoder queue", static_cast<unsigned long long>(dropped));
    setState(State::idle);
    co_return written;
}

// A writer that failed (a full disk) leaves every frame that reached the
// disk whole: those are delivered the way an interrupted recording is
// delivered, or kept, with the marker, until there is room. The message says
// how long that is, measured as the next launch's recovery will find it, or
// that nothing could be kept.
QCoro::Task<std::optional<QString>> ScreenRecorder::keepWhatReachedTheDisk(Recording& rec, QString movie,
                                                                           QString writerError) {
    const QString reason = writerError.isEmpty() ? QStringLiteral("unknown error") : writerError;
    Recovery recovered = co_await recoverMovie(movie);
    double kept = 0;
    if (recovered.outcome == Recovery::Outcome::kept) {
        auto measuring = runBlocking([movie] {
            double seconds = 0;
            QString error;
            MovieRepair::salvage(movie, QString(), &error, &seconds);
            return error.isEmpty() ? std::optional<double>(seconds) : std::nullopt;
        });
        const std::optional<double> measured = co_await std::move(measuring);
        if (!measured) {
            // Unreadable now: the next launch tries again.
            rec.notDelivered = QStringLiteral("Recording stopped: %1. What reached the disk is kept in %2 and "
                                              "tried again at the next launch.")
                                   .arg(reason, RecoveryFiles::inProgressDir());
            Toast::show(rec.notDelivered, Toast::kSeconds * 3);
            co_return std::nullopt;
        }
        kept = *measured;
        if (!(kept > kShortestRecovered)) {
            recovered.outcome = Recovery::Outcome::nothing;
            recovered.why = QStringLiteral("it holds only %1 s").arg(kept, 0, 'f', 1);
        }
    }
    switch (recovered.outcome) {
    case Recovery::Outcome::delivered:
        removeRecording(movie);
        Toast::show(QStringLiteral("Recording stopped: %1. The first %2 s recorded are saved.")
                        .arg(reason, QString::number(recovered.duration, 'f', 1)),
                    Toast::kSeconds * 2);
        co_return recovered.delivered;
    case Recovery::Outcome::kept:
        rec.notDelivered = keptMessage(reason, kept);
        Toast::show(rec.notDelivered, Toast::kSeconds * 3);
        co_return std::nullopt;
    case Recovery::Outcome::nothing:
        break;
    }
    qInfo("Framelux: removed %s: %s", qPrintable(movie), qPrintable(recovered.why));
    removeRecording(movie);
    rec.notDelivered = nothingKeptMessage(reason);
    Toast::show(rec.notDelivered, Toast::kSeconds * 3);
    co_return std::nullopt;
}

// The movie with its voice levelled, or the movie as it is.
QCoro::Task<QString> ScreenRecorder::levelledVoice(const Recording& rec, QString movie) {
    if (!rec.micRecorded || !hooks().levelVoice) co_return movie;
    try {
        const std::optional<QString> levelled =
            co_await hooks().levelVoice(movie, rec.options.monoAudio, pref("recCleanVoice"));
        if (levelled) co_return *levelled;
    } catch (const std::exception& e) {
        qWarning("Framelux: voice levelling skipped: %s", qPrintable(describeError(e)));
    }
    co_return movie;
}

// The camera movie closed and drawn in; without that (no drawing, or it
// failed) the camera movie is kept beside the delivered movie, which is then
// the clean one, so the editor can draw the camera later.
QCoro::Task<ScreenRecorder::FinishedMovie> ScreenRecorder::drawInCamera(Recording& rec, QString movie,
                                                                        RecordingTimeline& timeline) {
    FinishedMovie finished{movie, std::nullopt, std::nullopt};
    if (std::shared_ptr<WebcamWriter> cameraWriter = std::move(rec.cameraWriter)) {
        auto closing = runBlocking([cameraWriter] { return cameraWriter->finish(); });
        finished.camera = co_await std::move(closing);
    }
    if (!finished.camera) co_return finished;
    timeline.webcam = WebcamInfo{rec.cameraPlacements, pref("recMirrorCamera")};
    if (!hooks().burnInCamera) co_return finished;
    try {
        auto burning = hooks().burnInCamera(movie, *finished.camera, timeline);
        if (const std::optional<QString> burned = co_await std::move(burning)) {
            finished.clean = movie;
            finished.movie = *burned;
        } else {
            qWarning("Framelux: camera not drawn in: unknown error");
        }
    } catch (const std::exception& e) {
        qWarning("Framelux: camera not drawn in: %s", qPrintable(describeError(e)));
    }
    co_return finished;
}

// Delivers the finished movie, then its companions, the sidecar and the
// editor. The recorded movie and its marker stay until the result is in the
// History.
QCoro::Task<std::optional<QString>> ScreenRecorder::deliverMovie(Recording& rec, QString recorded,
                                                                 FinishedMovie finished,
                                                                 RecordingTimeline timeline) {
    const std::optional<QString> delivered =
        co_await OutputPipeline::deliverMedia(finished.movie, false, rec.options.delivery);
    if (!delivered) {
        // The recorded movie and its marker stay for the next launch.
        rec.notDelivered = notStoredMessage(finished.movie, recorded);
        Toast::show(rec.notDelivered, Toast::kSeconds * 3);
        if (finished.movie != recorded) QFile::remove(finished.movie);
        co_return std::nullopt;
    }
    if (finished.camera) {
        if (finished.clean) TimelineStore::keep(*finished.clean, TimelineStore::Companion::clean, *delivered);
        else keepAsClean(*delivered);
        TimelineStore::keep(*finished.camera, TimelineStore::Companion::camera, *delivered);
    }
    if (finished.clean && *finished.clean != recorded) QFile::remove(*finished.clean);
    removeRecording(recorded);
    TimelineStore::save(timeline, *delivered);
    if (rec.studio && rec.options.openEditorAfterStudio) VideoEditorWindowController::open(*delivered);
    co_return delivered;
}

// --- recovery -------------------------------------------------------------------

QCoro::Task<> ScreenRecorder::recoverIfNeeded() {
    const Finishing finishing;
    QString why;
    if (!RecoveryFiles::usableFolder(&why)) {
        qWarning("Framelux: interrupted recordings are not looked for: %s", qPrintable(why));
        co_return;
    }
    // Another process on this data folder that records holds the claim:
    // its recording is live, not interrupted.
    const std::shared_ptr<FileLock> claim = RecoveryFiles::claim();
    if (!claim) {
        qInfo("Framelux: another Framelux is recording into %s; its files are left alone",
              qPrintable(RecoveryFiles::inProgressDir()));
        co_return;
    }
    // What the markers tell: which recordings they name, and a GIF's frame
    // rate. A recording is recovered by what it holds, marker or not (a
    // marker can be missing, empty or cut): a movie with whole frames, a
    // folder with enough frames for a GIF.
    // The recordings running now (in the InProgress folder, by name).
    auto inUse = [](const QString& path) {
        const QString name = QFileInfo(path).fileName();
        return std::any_of(filesInUse().begin(), filesInUse().end(),
                           [&name](const QString& used) { return QFileInfo(used).fileName() == name; });
    };
    QHash<QString, RecoveryMarker> named; // by the recording's path
    QHash<QString, QString> namedBy;      // the marker file of each
    for (const QString& file : RecoveryFiles::markerFiles()) {
        // A marker that cannot be read or decoded stays.
        const std::optional<QByteArray> bytes = RecoveryFiles::readMarkerFile(file);
        const std::optional<RecoveryMarker> marker = bytes ? RecoveryMarker::decode(*bytes) : std::nullopt;
        if (!marker) {
            if (bytes)
                qWarning("Framelux: the recovery marker %s cannot be read; the recordings beside it are recovered by "
                         "what they hold",
                         qPrintable(file));
            continue;
        }
        const std::optional<QString> path = RecoveryFiles::checkedPath(marker->path);
        if (!path) {
            qWarning("Framelux: ignoring a recovery marker that names %s", qPrintable(marker->path));
            QFile::remove(file);
            continue;
        }
        if (inUse(*path)) continue;
        if (!QFileInfo::exists(*path)) {
            qInfo("Framelux: removed the recovery marker %s: %s is not there", qPrintable(file), qPrintable(*path));
            QFile::remove(file);
            continue;
        }
        named.insert(*path, *marker);
        namedBy.insert(*path, file);
    }
    // Copies an ended recovery left take room the recoveries need.
    RecoveryFiles::cleanPartialCopies(filesInUse());
    const SalvageStop stop(SalvageFor::launch);
    // Those the markers name first, then the others, oldest first.
    QStringList recordings = RecoveryFiles::recordings();
    std::stable_partition(recordings.begin(), recordings.end(), [&](const QString& p) { return named.contains(p); });
    QStringList kept;
    for (const QString& path : recordings) {
        // A quit: what is left stays for the next launch.
        if (stop.token().stop_requested()) {
            kept << path;
            continue;
        }
        if (inUse(path)) continue;
        if (!named.contains(path)) qInfo("Framelux: %s has no recovery marker; recovering it by what it holds", qPrintable(path));
        const QFileInfo info(path);
        Recovery recovered;
        if (info.isFile()) {
            recovered = co_await recoverMovie(path, stop.token());
            if (recovered.outcome == Recovery::Outcome::delivered)
                Toast::show(QStringLiteral("Recovered interrupted recording (%1s)").arg(qint64(recovered.duration)),
                            Toast::kSeconds);
        } else if (info.isDir()) {
            const qint64 fps = named.contains(path) ? named.value(path).fps : RecordingOptions::fromPreferences().gifFPS;
            recovered = co_await recoverGIF(path, fps, namedBy.value(path));
            if (recovered.outcome == Recovery::Outcome::delivered)
                Toast::show(QStringLiteral("Recovered interrupted GIF recording"), Toast::kSeconds);
        }
        if (recovered.outcome == Recovery::Outcome::kept) {
            kept << path;
            if (!quitting() && !stop.token().stop_requested())
                Toast::show(QStringLiteral("An interrupted recording was not recovered: %1. It is kept in %2 and tried "
                                           "again at the next launch.")
                                .arg(recovered.why, RecoveryFiles::inProgressDir()),
                            Toast::kSeconds * 3);
            continue;
        }
        if (recovered.outcome == Recovery::Outcome::nothing)
            qInfo("Framelux: removed %s: %s", qPrintable(path), qPrintable(recovered.why));
        removeRecording(path);
        if (namedBy.contains(path)) QFile::remove(namedBy.value(path));
    }
    // Spare what is kept, and what the markers name now (a recording
    // started or failed while this ran).
    QStringList spare = filesInUse() + kept;
    for (const QString& file : RecoveryFiles::markerFiles()) {
        const std::optional<QByteArray> bytes = RecoveryFiles::readMarkerFile(file);
        if (const std::optional<RecoveryMarker> marker = bytes ? RecoveryMarker::decode(*bytes) : std::nullopt)
            spare << marker->path;
    }
    RecoveryFiles::cleanLeftovers(spare);
    RecoveryFiles::cleanRuntimeLeftovers();
}
