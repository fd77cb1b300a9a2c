#include "Recording/ScreenRecorder.h"

#include "Capture/OutputPipeline.h"
#include "History/QuickAccessManager.h"
#include "Platform/AudioSource.h"
#include "Platform/Defaults.h"
#include "Platform/DisplaySleep.h"
#include "Platform/OwnWindowsWatch.h"
#include "Platform/FrameScaler.h"
#include "Platform/MediaProbe.h"
#include "Platform/MovieWriter.h"
#include "Platform/Paths.h"
#include "Platform/ScreenStream.h"
#include "Platform/Task.h"
#include "Recording/RecoveryMarker.h"
#include "Recording/SampleQueue.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditorWindow.h"
#include "Settings/Prefs.h"
#include "Support/ImageUtils.h"
#include "Support/PostCaptureAction.h"
#include "Support/Toast.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QUuid>
#include <cmath>

namespace {

constexpr double kToastSeconds = 2.2;
constexpr int kGIFMaxFrames = 3000;

AppError startError(const QString& message) { return AppError(AppInfo::errorDomain, 3, message); }

// Files of the recording under way; the launch clean-up spares them.
QStringList& activeFiles() {
    static QStringList files;
    return files;
}

bool pref(const char* key) { return Defaults::shared().boolean(QString::fromLatin1(key)); }

// The windows a display recording leaves out: the caller's and every window
// of ours marked as never captured.
QList<quint32> leftOut(QList<quint32> windows) {
    for (WId id : OwnWindows::markedForCapture())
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
    std::unique_ptr<AudioSource> systemAudio;
    std::unique_ptr<AudioSource> microphone;
    std::shared_ptr<MovieWriter> writer;
    std::atomic_bool stopRequested{false};
};

struct ScreenRecorder::SampleState {
    std::shared_ptr<Recording> rec;
    std::shared_ptr<MovieWriter> writer;
    bool paused = false;
    bool sessionStarted = false;
    qint64 sessionIndex = 0;     // tick of the first written frame
    qint64 sessionNs = 0;        // its time
    qint64 offset = 0;           // ticks removed by pauses
    std::optional<qint64> lastIndex;
    bool needsOffsetRecalc = false;
    qint64 frameNs = 1000000000LL / 30;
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
    static Hooks h;
    return h;
}

ScreenRecorder::ScreenRecorder() : m_queue(std::make_unique<SampleQueue>()), m_q(std::make_unique<SampleState>()) {}

ScreenRecorder::~ScreenRecorder() {
    if (m_rec) {
        if (m_rec->stream) m_rec->stream->stop();
        if (m_rec->systemAudio) m_rec->systemAudio->stop();
        if (m_rec->microphone) m_rec->microphone->stop();
    }
    m_queue.reset();
    // A writer still open keeps its fragments on disk for the next launch.
    if (m_rec && m_rec->writer) m_rec->writer->cancel();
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

QCoro::Task<> ScreenRecorder::start(Source source, bool gif, QList<quint32> excludeWindows, RecordingOptions options) {
    // 1. Busy from here on: a second start while this one waits does nothing.
    if (m_state != State::idle || m_starting) co_return;
    m_starting = true;
    struct Busy {
        bool& flag;
        ~Busy() { flag = false; }
    } busy{m_starting};

    // 2. The kind of recording.
    auto rec = std::make_shared<Recording>();
    rec->source = source;
    rec->options = options;
    const bool studioGIFHook = bool(hooks().renderStudioGIF);
    rec->studioGIF = gif && options.studio && studioGIFHook;
    rec->plainGIF = gif && !rec->studioGIF;
    rec->studio = options.studio && !rec->plainGIF;
    if (rec->plainGIF && !hooks().encodeGIF) throw startError(QStringLiteral("GIF recording is not available"));
    if (options.fps < 1 || options.fps > 240) throw startError(QStringLiteral("The frame rate %1 cannot be recorded").arg(options.fps));
    if (rec->plainGIF && options.gifFPS < 1) throw startError(QStringLiteral("The frame rate %1 cannot be recorded").arg(options.gifFPS));

    // 3. Area and frame size.
    const DisplayInfo& display = source.display;
    const double scale = display.scale > 0 ? display.scale : 1.0;
    QRectF area;
    if (source.kind == Source::Kind::window)
        area = QRectF(QPointF(0, 0), source.windowSize);
    else
        area = source.sourceRect.value_or(QRectF(QPointF(0, 0), display.frame.size()));
    const QSize size = rec->plainGIF
                           ? RecordingMath::gifFrameSize(area.size(), scale, options.gifMaxWidth, options.gifQuality)
                           : RecordingMath::movieFrameSize(area.size(), scale, options.maxResolution);
    if (size.width() < 2 || size.height() < 2)
        throw startError(QStringLiteral("The area is too small to record"));
    rec->areaSize = area.size();
    rec->areaGlobal = source.kind == Source::Kind::window ? QRectF() : area.translated(display.frame.topLeft());

    StreamSettings stream;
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

    const QString dir = RecoveryFiles::inProgressDir();
    if (!QDir().mkpath(dir)) throw startError(QStringLiteral("Could not create the folder for recordings"));

    // Undoes what the start made when a later step fails: nothing is left behind.
    struct Undo {
        std::shared_ptr<Recording> rec;
        bool armed = true;
        ~Undo() {
            if (!armed) return;
            if (rec->stream) rec->stream->stop();
            if (rec->systemAudio) rec->systemAudio->stop();
            if (rec->microphone) rec->microphone->stop();
            if (rec->writer) rec->writer->cancel();
            if (!rec->moviePath.isEmpty()) QFile::remove(rec->moviePath);
            if (!rec->frameDir.isEmpty()) QDir(rec->frameDir).removeRecursively();
            if (!rec->moviePath.isEmpty() || !rec->frameDir.isEmpty()) RecoveryFiles::removeMarker();
            activeFiles().clear();
        }
    } undo{rec};

    int tracks = 0;
    int systemTrack = -1;
    int micTrack = -1;
    if (!gif) {
        // 7. Audio: a source that cannot open is left out, and the movie has no such track.
        const int channels = options.monoAudio ? 1 : 2;
        if (options.systemAudio) {
            try {
                auto src = AudioSource::create();
                src->start(AudioInput::system, channels, [this](const AudioChunk& c) {
                    m_queue->post([this, c] { handleAudio(int(AudioInput::system), c); });
                });
                rec->systemAudio = std::move(src);
                systemTrack = tracks++;
            } catch (const std::exception& e) {
                qWarning("Framelux: recording without system audio: %s", qPrintable(describeError(e)));
            }
        }
        // 9.1 The microphone, when there is one.
        if (options.microphone && AudioSource::microphoneAvailable()) {
            try {
                auto src = AudioSource::create();
                src->start(AudioInput::microphone, channels, [this](const AudioChunk& c) {
                    m_queue->post([this, c] { handleAudio(int(AudioInput::microphone), c); });
                });
                rec->microphone = std::move(src);
                micTrack = tracks++;
                rec->micRecorded = true;
            } catch (const std::exception& e) {
                qWarning("Framelux: recording without the microphone: %s", qPrintable(describeError(e)));
            }
        }
    }

    if (rec->plainGIF) {
        // 10. The frame folder.
        rec->frameDir = dir + u'/' + RecoveryFiles::newFrameFolderName();
        if (!QDir().mkpath(rec->frameDir)) throw startError(QStringLiteral("Could not create the folder for recordings"));
        activeFiles() = {rec->frameDir};
        RecoveryFiles::writeMarker({QStringLiteral("gif"), rec->frameDir, options.gifFPS});
    } else {
        // 9.2–9.6 The movie writer, then the marker.
        rec->moviePath = dir + u'/' + RecoveryFiles::newMovieName();
        MovieSettings ms;
        ms.path = rec->moviePath;
        ms.size = size;
        ms.fps = options.fps;
        ms.codec = options.codec == RecordingCodec::hevc ? MovieSettings::Codec::hevc : MovieSettings::Codec::h264;
        ms.bitRate = RecordingMath::movieBitRate(size, options.fps, options.codec);
        ms.keyFrameInterval = RecordingMath::keyFrameInterval(options.fps);
        ms.audioTracks = tracks;
        ms.audioChannels = options.monoAudio ? 1 : 2;
        std::shared_ptr<MovieWriter> writer = MovieWriter::create();
        writer->start(ms); // throws with the encoder's reason; removes its file
        rec->writer = writer;
        activeFiles() = {rec->moviePath};
        RecoveryFiles::writeMarker({QStringLiteral("video"), rec->moviePath, 0});
    }

    // 13. Fresh sample state, before the first frame can arrive.
    m_queue->sync([this, rec, systemTrack, micTrack, size, &stream] {
        *m_q = SampleState{};
        m_q->rec = rec;
        m_q->writer = rec->writer;
        m_q->frameNs = 1000000000LL / std::max(1, stream.fps);
        m_q->audioTrack[int(AudioInput::system)] = systemTrack;
        m_q->audioTrack[int(AudioInput::microphone)] = micTrack;
        m_q->meterMic = micTrack >= 0;
        m_q->gifSize = size;
    });

    // 14–16. The stream.
    rec->stream = ScreenStream::create();
    QPointer<ScreenRecorder> self(this);
    rec->stream->start(
        stream, [this](const StreamFrame& f) { m_queue->post([this, f] { handleFrame(f); }); },
        [self](const QString& reason) {
            qInfo("Framelux: the recording's stream ended: %s", qPrintable(reason));
            QMetaObject::invokeMethod(
                qApp, [self] { if (self) self->streamEnded(); }, Qt::QueuedConnection);
        });
    undo.armed = false;
    // Our toasts, countdowns and panels stay out of a display recording,
    // also those that appear while it runs: each is marked before it shows.
    if (source.kind == Source::Kind::display)
        rec->ownWindowsWatch = connect(&OwnWindows::notifier(), &OwnWindows::Notifier::changed, this,
                                       [weak = std::weak_ptr<Recording>(rec)] {
                                           if (const auto r = weak.lock(); r && r->stream)
                                               r->stream->setExcluded(leftOut(r->excludedByCaller));
                                       });

    // 17. Recording.
    m_rec = rec;
    m_options = options;
    m_recordingSize = size;
    m_micRecorded = rec->micRecorded;
    m_startDate = Clock::current().now();
    m_accumulated = 0;
    m_activeSince = m_startDate;
    setState(State::recording);
    if (pref("recPreventSleep")) DisplaySleep::prevent(QStringLiteral("Framelux screen recording"));

    // 18–22. What accompanies the recording.
    if (hooks().startCompanions) hooks().startCompanions(*this, rec->areaGlobal, rec->plainGIF);
    QuickAccessManager::shared().orderOutAll();
    // 23.
    PostCaptureAction::recordingStarted();
    co_return;
}

// --- pause, resume, stop ------------------------------------------------------

void ScreenRecorder::pause() {
    if (m_state != State::recording) return;
    m_accumulated = elapsed();
    m_activeSince.reset();
    setState(State::paused);
    m_queue->post([this] { m_q->paused = true; });
}

void ScreenRecorder::resume() {
    if (m_state != State::paused) return;
    m_activeSince = Clock::current().now();
    setState(State::recording);
    m_queue->post([this] {
        m_q->paused = false;
        m_q->needsOffsetRecalc = true;
    });
}

// Frames and sound after a stop or cancel request are not part of the
// recording, however long the event loop takes to start finishing.
void ScreenRecorder::freezeSamples() {
    if (m_state != State::recording && m_state != State::paused) return;
    m_queue->post([this] { m_q->paused = true; });
}

void ScreenRecorder::stop() {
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

QCoro::Task<std::optional<QString>> ScreenRecorder::stopAndWait() {
    if (m_state != State::recording && m_state != State::paused) co_return std::nullopt;
    QPointer<RecordingWaiter> waiter = new RecordingWaiter;
    m_waiters.push_back(waiter);
    stop();
    if (!waiter->done) co_await qCoro(waiter.data(), &RecordingWaiter::finished);
    const auto result = waiter->result;
    waiter->deleteLater();
    co_return result;
}

QCoro::Task<std::optional<QString>> ScreenRecorder::waitForFinish() {
    if (m_state == State::idle) co_return std::nullopt;
    QPointer<RecordingWaiter> waiter = new RecordingWaiter;
    m_waiters.push_back(waiter);
    if (!waiter->done) co_await qCoro(waiter.data(), &RecordingWaiter::finished);
    const auto result = waiter->result;
    waiter->deleteLater();
    co_return result;
}

void ScreenRecorder::setExcludedWindows(const QList<quint32>& windows) {
    if (!m_rec || !m_rec->stream || m_rec->source.kind != Source::Kind::display) return;
    m_rec->excludedByCaller = windows;
    m_rec->stream->setExcluded(leftOut(windows));
}

void ScreenRecorder::streamEnded() {
    if (m_state == State::recording || m_state == State::paused) stop();
}

void ScreenRecorder::writerFailed() {
    if (m_state == State::recording || m_state == State::paused) stop();
}

// --- samples (on the sample queue) --------------------------------------------

void ScreenRecorder::handleFrame(const StreamFrame& frame) {
    SampleState& q = *m_q;
    if (!q.rec || q.paused) return;
    if (q.rec->plainGIF) {
        saveGIFFrame(frame);
        return;
    }
    if (!q.writer) return;
    if (!q.sessionStarted) {
        q.sessionStarted = true;
        q.sessionIndex = frame.index;
        q.sessionNs = frame.timeNs;
    }
    // The first frame after a resume follows the last one before the pause
    // by one frame interval: the pause leaves the time line.
    if (q.needsOffsetRecalc && q.lastIndex) {
        const qint64 gap = frame.index - *q.lastIndex;
        if (gap > 1) q.offset += gap - 1;
        q.needsOffsetRecalc = false;
    }
    q.lastIndex = frame.index;
    q.writer->appendVideo(frame.image, frame.index - q.sessionIndex - q.offset);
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
    if (q.gifIndex >= kGIFMaxFrames) return;
    if (q.needsOffsetRecalc) {
        q.needsOffsetRecalc = false; // a resume: the pause leaves no frames
        q.gifLastIndex.reset();
    }
    if (!q.scaler) q.scaler = std::make_unique<FrameScaler>();
    // A still screen repeats its frame: its JPEG is the last one again.
    const bool repeat = !q.gifLastJpeg.isEmpty() && frame.image.cacheKey() == q.gifLastKey;
    const std::optional<QByteArray> jpeg =
        repeat ? std::optional(q.gifLastJpeg) : ImageUtils::jpegData(q.scaler->scaled(frame.image, q.gifSize), 0.85);
    q.gifLastKey = frame.image.cacheKey();
    qint64 missed = q.gifLastIndex && !q.gifLastJpeg.isEmpty() ? frame.index - *q.gifLastIndex - 1 : 0;
    q.gifLastIndex = frame.index;
    auto write = [&q](const QByteArray& bytes) {
        QFile file(QStringLiteral("%1/frame_%2.jpg").arg(q.rec->frameDir).arg(q.gifIndex, 6, 10, QLatin1Char('0')));
        // A frame that could not be encoded or written still uses up its number.
        if (!bytes.isEmpty() && file.open(QIODevice::WriteOnly)) file.write(bytes);
        ++q.gifIndex;
    };
    for (; missed > 0 && q.gifIndex < kGIFMaxFrames - 1; --missed) write(q.gifLastJpeg);
    if (jpeg) q.gifLastJpeg = *jpeg;
    write(jpeg ? *jpeg : q.gifLastJpeg);
    if (q.gifIndex >= kGIFMaxFrames) {
        QPointer<ScreenRecorder> self(this);
        QMetaObject::invokeMethod(qApp, [self] {
            Toast::show(QStringLiteral("GIF length limit reached. Stopping"), kToastSeconds);
            if (self) self->stop();
        }, Qt::QueuedConnection);
    }
}

void ScreenRecorder::handleAudio(int input, const AudioChunk& chunk) {
    SampleState& q = *m_q;
    if (q.meterMic == (input == int(AudioInput::microphone))) meter(chunk);
    if (!q.rec || !q.writer || !q.sessionStarted || q.paused) return;
    const int track = q.audioTrack[input];
    if (track < 0) return;
    // Sample time on the movie's time line; audio that would go back before
    // what the track holds (just after a resume) is trimmed by the writer.
    const qint64 ns = chunk.timeNs - q.sessionNs - q.offset * q.frameNs;
    const qint64 pts = qint64(std::llround(double(ns) * AudioSource::kRate / 1e9));
    q.writer->appendAudio(track, chunk.samples.data(), chunk.frames(), chunk.channels, pts);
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

// --- finishing ----------------------------------------------------------------

QCoro::Task<> ScreenRecorder::finish(bool cancelled, bool silent) {
    std::shared_ptr<Recording> rec = std::move(m_rec);
    // The callers waiting now wait for this recording; a recording started
    // while this one is delivered gets its own.
    std::vector<QPointer<RecordingWaiter>> waiters = std::move(m_waiters);
    m_waiters.clear();
    auto notify = [waiters](std::optional<QString> url) {
        for (const auto& w : waiters)
            if (w) w->finish(url);
    };

    // Tear-down.
    RecordingTimeline timeline;
    if (hooks().stopCompanions) hooks().stopCompanions(*this, timeline);
    DisplaySleep::allow();
    if (rec) {
        disconnect(rec->ownWindowsWatch);
        auto stopping = runBlocking([rec] {
            if (rec->stream) rec->stream->stop();
            if (rec->systemAudio) rec->systemAudio->stop();
            if (rec->microphone) rec->microphone->stop();
        });
        co_await std::move(stopping);
    }
    bool sessionStarted = false;
    m_queue->sync([this, &sessionStarted] {
        sessionStarted = m_q->sessionStarted;
        *m_q = SampleState{};
    });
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
    notify(result);
}

QCoro::Task<std::optional<QString>> ScreenRecorder::finishGIF(std::shared_ptr<Recording> rec, bool cancelled,
                                                              bool silent) {
    const QString frames = rec->frameDir;
    setState(State::idle);
    RecoveryFiles::removeMarker();
    activeFiles().clear();
    if (cancelled) {
        QDir(frames).removeRecursively();
        if (!silent) Toast::show(QStringLiteral("Recording discarded"), kToastSeconds);
        co_return std::nullopt;
    }
    Toast::show(QStringLiteral("Encoding GIF…"), kToastSeconds);
    const QString output = Paths::privateTempFolder() + QStringLiteral("/framelux-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".gif");
    bool encoded = false;
    if (hooks().encodeGIF) encoded = co_await hooks().encodeGIF(frames, rec->options.gifFPS, output, rec->options.gifQuality, false);
    QDir(frames).removeRecursively();
    if (!encoded) {
        Toast::show(QStringLiteral("GIF encoding failed"), kToastSeconds);
        co_return std::nullopt;
    }
    const std::optional<QString> delivered = co_await OutputPipeline::deliverMedia(output, true, rec->options.delivery);
    co_return delivered;
}

QCoro::Task<std::optional<QString>> ScreenRecorder::finishMovie(std::shared_ptr<Recording> rec,
                                                                RecordingTimeline timeline, bool sessionStarted,
                                                                bool cancelled, bool silent) {
    std::shared_ptr<MovieWriter> writer = std::move(rec->writer);
    const QString movie = rec->moviePath;

    // M1. Discarded, or no frame ever arrived: nothing to keep.
    if (cancelled || !writer || !sessionStarted) {
        if (writer) {
            auto cancelling = runBlocking([writer] { writer->cancel(); });
            co_await std::move(cancelling);
        }
        if (!movie.isEmpty()) QFile::remove(movie);
        setState(State::idle);
        RecoveryFiles::removeMarker();
        activeFiles().clear();
        if (cancelled && !silent) Toast::show(QStringLiteral("Recording discarded"), kToastSeconds);
        co_return std::nullopt;
    }

    // M2–M3. Close the movie.
    auto finishing = runBlocking([writer] { return writer->finish(); });
    const bool written = co_await std::move(finishing);
    const quint64 dropped = writer->droppedFrames();
    if (dropped) qInfo("Framelux: %llu frames dropped by the encoder queue", static_cast<unsigned long long>(dropped));
    setState(State::idle);
    activeFiles().clear();

    // M4. A writer that failed still holds every whole fragment: deliver
    // those the way an interrupted recording is delivered.
    if (!written) {
        const QString reason = writer->error().isEmpty() ? QStringLiteral("unknown error") : writer->error();
        Toast::show(QStringLiteral("Recording failed: ") + reason, kToastSeconds);
        co_await recoverIfNeeded();
        co_return std::nullopt;
    }
    RecoveryFiles::removeMarker();

    // M5. The timeline (clicks and pointer samples came with the tear-down).
    timeline.studio = rec->studio;
    timeline.areaWidth = rec->areaSize.width();
    timeline.areaHeight = rec->areaSize.height();
    timeline.microphone = rec->micRecorded;

    // M6. A studio GIF is rendered from the movie.
    if (rec->studioGIF && hooks().renderStudioGIF) {
        const std::optional<QString> gif =
            co_await hooks().renderStudioGIF(movie, timeline, rec->options, rec->options.delivery);
        co_return gif;
    }

    // M7–M8. Voice levelling.
    QString current = movie;
    if (rec->micRecorded && hooks().levelVoice) {
        try {
            const std::optional<QString> levelled =
                co_await hooks().levelVoice(movie, rec->options.monoAudio, pref("recCleanVoice"));
            if (levelled) {
                QFile::remove(movie);
                current = *levelled;
            }
        } catch (const std::exception& e) {
            qWarning("Framelux: voice levelling skipped: %s", qPrintable(describeError(e)));
        }
    }

    // M11–M12. Deliver, then the sidecar and the editor.
    const std::optional<QString> delivered = co_await OutputPipeline::deliverMedia(current, false, rec->options.delivery);
    if (delivered) {
        TimelineStore::save(timeline, *delivered);
        if (rec->studio && rec->options.openEditorAfterStudio) VideoEditorWindowController::open(*delivered);
    }
    co_return delivered;
}

// --- recovery -------------------------------------------------------------------

namespace {

enum class Recovered { delivered, nothing, deliveryFailed };

// Delivers the playable part of an interrupted movie.
QCoro::Task<Recovered> recoverMovie(QString path) {
    const QString salvaged = Paths::privateTempFolder() + QStringLiteral("/framelux-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".mov");
    auto salvaging = runBlocking([path, salvaged] {
        QString error;
        if (!MovieRepair::salvage(path, salvaged, &error)) {
            qWarning("Framelux: interrupted recording not recovered: %s", qPrintable(error));
            return -1.0;
        }
        return MediaProbe::probe(salvaged).duration.value_or(-1.0);
    });
    const double duration = co_await std::move(salvaging);
    if (!(duration > 0.5)) {
        QFile::remove(salvaged);
        co_return Recovered::nothing;
    }
    const std::optional<QString> delivered = co_await OutputPipeline::deliverMedia(salvaged, false, DeliveryOptions{});
    if (!delivered) {
        QFile::remove(salvaged);
        co_return Recovered::deliveryFailed;
    }
    qInfo("Framelux: recovered an interrupted recording of %.1f s as %s", duration, qPrintable(*delivered));
    Toast::show(QStringLiteral("Recovered interrupted recording (%1s)").arg(qint64(duration)), kToastSeconds);
    co_return Recovered::delivered;
}

QCoro::Task<bool> recoverGIF(QString folder, qint64 fps) {
    const QStringList frames = QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    int count = 0;
    for (const QString& f : frames) count += f.endsWith(QLatin1String(".jpg")) ? 1 : 0;
    if (count < 3 || !ScreenRecorder::hooks().encodeGIF) co_return false;
    const QString output = Paths::privateTempFolder() + QStringLiteral("/framelux-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".gif");
    const bool encoded =
        co_await ScreenRecorder::hooks().encodeGIF(folder, int(std::clamp<qint64>(fps, 1, 1000)), output, Prefs::gifQuality(), true);
    if (!encoded) co_return false;
    const std::optional<QString> delivered = co_await OutputPipeline::deliverMedia(output, true, DeliveryOptions{});
    if (!delivered) co_return false;
    Toast::show(QStringLiteral("Recovered interrupted GIF recording"), kToastSeconds);
    co_return true;
}

} // namespace

QCoro::Task<> ScreenRecorder::recoverIfNeeded() {
    const std::optional<QByteArray> bytes = RecoveryFiles::readMarker();
    // A marker of the recording under way is not a leftover.
    auto cleanUp = [] { RecoveryFiles::cleanLeftovers(activeFiles()); };
    if (!bytes) {
        cleanUp();
        co_return;
    }
    const std::optional<RecoveryMarker> marker = RecoveryMarker::decode(*bytes);
    if (!marker) {
        cleanUp();
        co_return;
    }
    const std::optional<QString> path = RecoveryFiles::checkedPath(marker->path);
    if (path && activeFiles().contains(*path)) co_return; // the running recording's own marker
    if (!path) {
        qWarning("Framelux: ignoring a recovery marker that names %s", qPrintable(marker->path));
        RecoveryFiles::removeMarker();
        cleanUp();
        co_return;
    }
    const QFileInfo info(*path);
    if (marker->kind == QLatin1String("video") && info.isFile()) {
        const Recovered outcome = co_await recoverMovie(*path);
        // A movie whose delivery failed keeps its file and marker: the next
        // launch tries again.
        if (outcome != Recovered::deliveryFailed) {
            RecoveryFiles::removeMarker();
            QFile::remove(*path);
        }
    } else if (marker->kind == QLatin1String("gif") && info.isDir()) {
        RecoveryFiles::removeMarker();
        co_await recoverGIF(*path, marker->fps);
        QDir(*path).removeRecursively();
    } else {
        RecoveryFiles::removeMarker();
    }
    // Spare what the marker still names.
    QStringList spare = activeFiles();
    if (QFileInfo::exists(*path) && RecoveryFiles::readMarker()) spare << *path;
    RecoveryFiles::cleanLeftovers(spare);
}
