#pragma once
// The one screen recorder of the app. It runs the state machine
// idle → recording ⇄ paused → stopping → idle, owns the capture stream,
// the audio sources and the movie writer of the recording under way, and
// delivers the finished movie to the history. Observers hear every change
// of state, in order, from the event loop.
//
// Threads: everything public runs on the GUI thread. Frames and audio
// arrive on the stream's and the sources' threads and are handled on the
// recorder's sample queue, which alone owns the q-prefixed state.

#include "Capture/DeliveryOptions.h"
#include "Platform/Clock.h"
#include "Platform/ScreenSource.h"
#include "Platform/Background.h"
#include "Recording/RecordingOptions.h"
#include "Recording/RecordingTimeBase.h"
#include "Recording/RecordingDelivery.h"
#include "Recording/Timeline/RecordingTimeline.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QSize>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AudioSource;
class MovieWriter;
struct MovieSettings;
class SampleQueue;
class ScreenStream;
struct AudioChunk;
struct CameraFrame;
struct StreamFrame;

// One caller waiting for a recording's result.
class RecordingWaiter : public QObject {
    Q_OBJECT
public:
    RecordingDelivery delivery;
    bool done = false;
    void finish(RecordingDelivery delivered) {
        delivery = std::move(delivered);
        done = true;
        emit finished();
    }
signals:
    void finished();
};

class ScreenRecorder : public QObject {
    Q_OBJECT
public:
    enum class State { idle, recording, paused, stopping };
    Q_ENUM(State)

    // What a recording shows.
    struct Source {
        enum class Kind { display, window };
        Kind kind = Kind::display;
        DisplayInfo display;             // the display recorded on
        std::optional<QRectF> sourceRect; // display: points from the display's top-left corner
        quint32 windowId = 0;            // window: its X id
        QSizeF windowSize;               // window: its frame size in points

        static Source ofDisplay(DisplayInfo display, std::optional<QRectF> rect = std::nullopt);
        static Source ofWindow(quint32 windowId, QSizeF size, DisplayInfo display);
    };

    // The optional features of a recording (RecorderFeatures, from the
    // start); tests replace or empty them. An empty one leaves its feature out.
    struct Hooks {
        // Encodes a folder of JPEG frames ("frame_000000.jpg", …) into a GIF,
        // off the GUI thread (`background`: at low priority). Without it, GIF
        // recordings cannot start.
        std::function<QCoro::Task<bool>(QString framesDir, int fps, QString output, GIFQuality quality, bool background)>
            encodeGIF;
        // Makes the encodings under way give up soon (the app is quitting).
        std::function<void()> stopEncoding;
        // Renders a studio GIF from the recorded movie and delivers it (or
        // the movie, when the GIF fails); the delivered file, or none when
        // nothing reached the History, and the recording then keeps its
        // marker. Without it, a GIF command with the studio look records a
        // plain GIF.
        std::function<QCoro::Task<std::optional<QString>>(QString movie, RecordingTimeline timeline,
                                                          RecordingOptions options, DeliveryOptions delivery)>
            renderStudioGIF;
        // Called once the stream runs: click highlights, keystroke captions,
        // pointer and click tracking. `area` is the recorded area in global points.
        std::function<void(ScreenRecorder& recorder, QRectF area, bool gif)> startCompanions;
        // Called first when a recording finishes: stops what startCompanions
        // started and adds its clicks and pointer samples to the timeline.
        std::function<void(ScreenRecorder& recorder, RecordingTimeline& timeline)> stopCompanions;
        // Voice levelling of a movie with a microphone track; returns the
        // levelled movie, or none to keep the original.
        std::function<QCoro::Task<std::optional<QString>>(QString movie, bool mono, bool clean)> levelVoice;
        // Draws the camera movie into the screen movie at the timeline's
        // camera placements; returns the new movie, or none (or throws) when
        // it failed. Without it, or when it fails, the camera movie is kept
        // beside the delivered movie for the editor to draw later.
        std::function<QCoro::Task<std::optional<QString>>(QString movie, QString camera, RecordingTimeline timeline)>
            burnInCamera;
    };
    static Hooks& hooks();

    ScreenRecorder();
    ~ScreenRecorder() override;

    State state() const { return m_state; }
    // Seconds recorded in the spans that have ended (a pause ends a span).
    double accumulatedTime() const { return m_accumulated; }
    // Start of the span under way; set only while recording.
    std::optional<QDateTime> activeSince() const { return m_activeSince; }
    std::optional<QDateTime> startDate() const { return m_startDate; }
    // Seconds recorded so far, including the span under way.
    double elapsed() const;
    // Frame size of the movie being written (before the stream's minimum of 2).
    QSize recordingSize() const { return m_recordingSize; }
    const RecordingOptions& options() const { return m_options; }
    bool micRecorded() const { return m_micRecorded; }
    // What the recording under way shows; none while idle.
    std::optional<Source> recordingSource() const;
    // Video frames lost so far in this recording (stream ticks missed plus
    // frames the encoder queue could not take).
    quint64 droppedFrames() const;
    // The sound sources of the recording under way that failed (could not
    // open, or stopped delivering): from what recorded time each track is
    // silent, and why; empty while all deliver.
    const SoundFailures& soundFailures() const { return m_soundFailures; }

    // Called on the GUI thread after every change of state, in order.
    std::vector<std::function<void(State)>> stateObservers;
    // Level of the metered audio source, 0…1, on the GUI thread (the control bar sets it).
    std::function<void(float)> onAudioLevel;

    // Starts a recording; returns once frames flow and the state is
    // recording. Throws AppError with a plain sentence when it cannot start
    // (nothing is left behind then). Outside idle, or while another start
    // runs, it returns at once and does nothing.
    QCoro::Task<> start(Source source, bool gif, QList<quint32> excludeWindows, RecordingOptions options);

    // Only while recording: ends the span and pauses.
    void pause();
    // Only while paused: starts a new span.
    void resume();
    // While recording or paused: finishes the recording and delivers it.
    void stop();
    // While recording or paused: discards the recording.
    void cancel(bool silent);
    // Only while recording or paused: the recording ends where it reaches
    // `seconds` of recorded time. Samples after that are left out, however
    // late stop() comes (a timed clip on a busy machine).
    void endAt(double seconds);
    // Stops and waits for the delivered file; none at once unless recording or paused.
    QCoro::Task<std::optional<QString>> stopAndWait();
    // Waits for the running recording's delivered file; none at once while idle.
    QCoro::Task<std::optional<QString>> waitForFinish();
    // stopAndWait() and waitForFinish() with the sound sources that failed
    // in the delivered recording, or why nothing was delivered.
    QCoro::Task<RecordingDelivery> stopAndDeliver();
    QCoro::Task<RecordingDelivery> waitForDelivery();

    // The app is quitting: stops a recording under way and waits up to
    // graceMs for it, and for recordings being finished, to reach the
    // History. What is still unfinished then stops and keeps its marker for
    // the next launch.
    QCoro::Task<> finishForQuit(int graceMs);
    // Ends the recording's threads at once without finishing it; its files
    // and marker stay for the next launch (the last step of quitting).
    void abandon();

    // Changes the windows left out of a display recording (the control bar
    // calls this when it appears).
    void setExcludedWindows(const QList<quint32>& windows);

    // Moves the state directly (tests stand in for the recording machinery).
    void setStateForTesting(State s) { setState(s); }

    // Delivers the recordings that a previous run left unfinished, then
    // removes the recorder's leftovers from the InProgress folder, sparing
    // the recordings running now and what could not be recovered yet
    // (kept with its marker). Does nothing while another process on the same
    // data folder records.
    static QCoro::Task<> recoverIfNeeded();

signals:
    void stateChanged(ScreenRecorder::State state);
    // A sound source of the recording under way failed (soundFailures()).
    void soundFailed();

protected:
    void setState(State s);

private:
    struct Recording;
    struct SampleState;
    // The steps of start().
    struct StartPlan;
    struct StartUndo;
    static StartPlan planStart(const Source& source, bool gif, const QList<quint32>& excludeWindows,
                               const RecordingOptions& options);
    static MovieSettings prepareFiles(const StartPlan& plan);
    void prepareSamples(const StartPlan& plan);
    QCoro::Task<std::array<QString, 2>> startSources(StartPlan plan, MovieSettings movie);
    void handFramesToWriter(const std::shared_ptr<Recording>& rec);
    void watchSources(const std::shared_ptr<Recording>& rec, const std::array<QString, 2>& openFailure);
    void beginRecording(const StartPlan& plan, const std::array<QString, 2>& openFailure);
    void startAccompaniments(Recording& rec, bool gif);

    QCoro::Task<> finish(bool cancelled, bool silent);
    void alignToFirstFrame(const std::shared_ptr<Recording>& rec, qint64 atNs);
    QCoro::Task<std::optional<QString>> finishMovie(std::shared_ptr<Recording> rec, RecordingTimeline timeline,
                                                    bool sessionStarted, bool cancelled, bool silent);
    // The steps of finishing a movie.
    struct FinishedMovie {
        QString movie;                 // what is delivered
        std::optional<QString> clean;  // the movie without the camera drawn in
        std::optional<QString> camera; // the camera movie
    };
    QCoro::Task<> discardMovie(std::shared_ptr<MovieWriter> writer, QString movie, bool cancelled, bool silent);
    QCoro::Task<bool> closeMovie(std::shared_ptr<MovieWriter> writer);
    static QCoro::Task<std::optional<QString>> keepWhatReachedTheDisk(Recording& rec, QString movie, QString writerError);
    static QCoro::Task<QString> levelledVoice(const Recording& rec, QString movie);
    static QCoro::Task<FinishedMovie> drawInCamera(Recording& rec, QString movie, RecordingTimeline& timeline);
    static QCoro::Task<std::optional<QString>> deliverMovie(Recording& rec, QString recorded,
                                                            FinishedMovie finished, RecordingTimeline timeline);
    QCoro::Task<std::optional<QString>> finishGIF(std::shared_ptr<Recording> rec, bool cancelled, bool silent);
    void handleFrame(const StreamFrame& frame);
    void saveGIFFrame(const StreamFrame& frame);
    void handleAudio(int input, const AudioChunk& chunk);
    void writeAudio(const RecordingTimeBase::Sound& sound);
    void handleCamera(const CameraFrame& frame);
    void writeCamera(const RecordingTimeBase::Camera& camera);
    void startWebcam(Recording& rec);
    void meter(const AudioChunk& chunk);
    void streamEnded(const QString& why);
    void freezeSamples();
    void planEnd();
    void writerFailed();
    void gifFrameFailed(const QString& why);
    void stopThreads();
    void soundSourceFailed(int input, qint64 sinceNs, const QString& why);
    void watchSound();
    QCoro::Task<> awaitSound(std::shared_ptr<Recording> rec);

    State m_state = State::idle;
    std::optional<Background::Pause> m_lanePause; // while not idle
    bool m_starting = false;
    // A stop or cancel asked for while the start still runs (the control
    // bar is already up): carried out as soon as the recording runs.
    struct EndAfterStart {
        bool cancelled = false;
        bool silent = false;
    };
    std::optional<EndAfterStart> m_endAfterStart;
    bool endAfterStart(EndAfterStart end);
    double m_accumulated = 0;
    std::optional<double> m_endAt; // endAt()'s recorded time
    std::optional<QDateTime> m_activeSince;
    std::optional<QDateTime> m_startDate;
    QSize m_recordingSize;
    RecordingOptions m_options;
    bool m_micRecorded = false;
    SoundFailures m_soundFailures;

    std::shared_ptr<Recording> m_rec;                      // the recording under way
    std::vector<QPointer<RecordingWaiter>> m_waiters;      // of the recording under way
    // Of the recording being finished; waiters that come while it is
    // stopping join these.
    std::shared_ptr<std::vector<QPointer<RecordingWaiter>>> m_finishingWaiters;
    std::unique_ptr<SampleQueue> m_queue;
    std::unique_ptr<SampleState> m_q;                      // owned by m_queue's thread
};
