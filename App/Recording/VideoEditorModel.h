#pragma once
// The state of one video editor window: the movie and its player, the trim
// range, sound and export settings, the studio look, the recorded clicks,
// the zoom moves and the caption lines, and what the recording's timeline
// sidecar and companion movies told. Lives on the GUI thread in a
// shared_ptr: the window, the loader, exports and transcription hold it;
// debounced tasks hold it weakly and end without acting once it is gone.
// Every assignment of a published field emits changed().
//
// Its static members are the export engine, used
// by the editor, the agent video tools, the camera burn-in and the studio
// GIF: the export sizes, the trimmed export, the mono downmix and the file
// size reader and the GIF of a movie's range (their code is in Export/).
//
// Exported files lie in Paths::mediaTempFolder(), named
// "framelux-<kind>-<UUID>.mp4", and belong to the caller. Engine errors are
// AppError in the application's domain: 10 "No video track found",
// 11 "Could not create export session", 12 "Export did not complete",
// 13 "Nothing to export", 14 "No frames generated", 15 "GIF encoding
// failed", 16 "Could not read exported video", 17 "Could not
// start mono writer", 18 "Mono conversion failed"; the media library's own
// errors keep their domain and code.

#include "Platform/ErrorCause.h"
#include "Platform/Task.h"
#include "Recording/Captions/CaptionLookup.h"
#include "Recording/Captions/Captions.h"
#include "Recording/Studio/StudioStyle.h"
#include "Recording/Timeline/RecordingTimeline.h"
#include "Recording/Timeline/ZoomTrack.h"
#include "Settings/SettingEnums.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MoviePlayer;
class StudioScene;

class VideoEditorModel : public QObject, public std::enable_shared_from_this<VideoEditorModel> {
    Q_OBJECT
public:
    // The export sizes, in the order pickers show them.
    enum class Resolution { original, r1080, r720, r480 };
    static const std::array<Resolution, 4>& allResolutions();
    static QString rawValue(Resolution r);
    // Exactly one of the raw values (case-sensitive); none for anything else.
    static std::optional<Resolution> resolutionFromRaw(const QString& raw);
    static QString label(Resolution r);
    // The longest side the size allows; none for `original`.
    static std::optional<int> longEdge(Resolution r);
    // Only `original` and `r1080` export HEVC; the smaller sizes are H.264.
    static bool supportsHEVC(Resolution r);
    // The export preset name (ExportPreset::named) of a size in `codec`.
    static QString preset(Resolution r, RecordingCodec codec);

    // The size in bytes of the file at `path`; 0 when it cannot be read.
    static qint64 fileSize(const QString& path);

    // A new movie of `url` from `start` to `end` seconds (clamped to the
    // movie; nothing left: 13), beginning at time zero, encoded by `preset`.
    // `mute`: no audio stream; else every audio stream in order at `volume`
    // (1 exactly: untouched). With `studio` every frame is drawn by the scene
    // at its size and rate, with the frames of the `webcam` movie (which
    // shares the source's time line) when one is given and can be read.
    // Runs off the GUI thread; `cancel` stops it, and so does the
    // application's quit. A failure or cancellation leaves no file.
    // `progress`, when given, hears the share done so far (0 to 1) on the
    // exporting thread, as often as the work moves on.
    using Progress = std::function<void(double done)>;
    static QCoro::Task<QString> exportTrimmed(QString url, double start, double end, bool mute, double volume,
                                              QString preset, std::shared_ptr<const StudioScene> studio,
                                              std::optional<QString> webcam, CancellationToken cancel = {},
                                              Progress progress = {});
    // The same, blocking the calling thread.
    static QString exportTrimmedNow(const QString& url, double start, double end, bool mute, double volume,
                                    const QString& preset, std::shared_ptr<const StudioScene> studio,
                                    const std::optional<QString>& webcam, const CancellationToken& cancel = {},
                                    const Progress& progress = {});

    // The movie at `url` with all its sound mixed into one mono AAC stream
    // and its first video stream copied. On success the source file is
    // deleted and the new file returned; a movie without audio comes back
    // as `url`, untouched. A failure keeps the source and leaves no output.
    // Off the GUI thread; stopped by `cancel` or the application's quit.
    static QCoro::Task<QString> downmixToMono(QString url, CancellationToken cancel = {});
    static QString downmixToMonoNow(const QString& url, const CancellationToken& cancel = {});

    // An animated GIF of `url` from `start` to `end` seconds, in
    // Paths::mediaTempFolder() as "framelux-<UUID>.gif", owned by the caller.
    // Frames are sampled every 1 / max(fps, 1) seconds (fewer, evenly, when
    // that gives more than kMaxGIFFrames), each the frame shown at its time,
    // upright and fitted within maxWidth × maxWidth (never enlarged; 0 or
    // less: its own size), and each shows for that same interval. Throws 13
    // for an empty range, the decoder's error or 14 when no frame could be
    // taken, 15 when encoding fails; nothing is left behind then. Off the
    // GUI thread; stopped by `cancel` or the application's quit.
    static constexpr int kMaxGIFFrames = 900;
    // `progress` as for exportTrimmed, over the frames taken.
    static QCoro::Task<QString> gifFromVideo(QString url, double start, double end, int fps, int maxWidth,
                                             GIFQuality quality, CancellationToken cancel = {}, Progress progress = {});
    static QString gifFromVideoNow(const QString& url, double start, double end, int fps, int maxWidth,
                                   GIFQuality quality, const CancellationToken& cancel = {},
                                   const Progress& progress = {});
    // The times gifFromVideo samples, and the interval between them.
    struct GIFSampling {
        std::vector<double> times;
        double step = 0;
    };
    static GIFSampling gifSampling(double start, double end, int fps);

    // How a failed export reads: the failure's own domain and code, the
    // message "D [X c (Y u)]" (D its sentence, X c its domain and code, Y u
    // those of the error beneath it, left out when there is none), and the
    // failure itself beneath.
    static CausedError exportFailure(const AppError& failure);

    // The look a movie opens with, and that of a studio recording (the
    // same on the "tarnwick" background).
    static StudioStyle defaultLook();
    static StudioStyle studioLook();

    // A model for the movie at `path` with its sidecar as TimelineStore::load
    // read it (read it off the GUI thread first: it can be large). The look,
    // clicks, captions and companions are in place on return; the movie's
    // duration, size and picture follow from a loading task that holds the
    // model until it ends and then emits loaded().
    static std::shared_ptr<VideoEditorModel> create(const QString& path, std::optional<RecordingTimeline> timeline);
    ~VideoEditorModel() override;

    // Published fields.
    double duration() const { return m_duration; }
    void setDuration(double v) { assign(m_duration, v); }
    double trimStart() const { return m_trimStart; }
    void setTrimStart(double v) { assign(m_trimStart, v); }
    double trimEnd() const { return m_trimEnd; }
    void setTrimEnd(double v) { assign(m_trimEnd, v); }
    bool mute() const { return m_mute; }
    void setMute(bool v); // mutes the player too
    double volume() const { return m_volume; }
    void setVolume(double v); // the player gets min(v, 1); exports the value kept
    bool monoAudio() const { return m_monoAudio; }
    void setMonoAudio(bool v) { assign(m_monoAudio, v); }
    Resolution resolution() const { return m_resolution; }
    void setResolution(Resolution v) { assign(m_resolution, v); }
    RecordingCodec codec() const { return m_codec; }
    void setCodec(RecordingCodec v) { assign(m_codec, v); }
    bool isExporting() const { return m_isExporting; }
    void setExporting(bool v) { assign(m_isExporting, v); }
    qint64 sourceBytes() const { return m_sourceBytes; }
    std::optional<qint64> exportedBytes() const { return m_exportedBytes; }
    void setExportedBytes(std::optional<qint64> v) { assign(m_exportedBytes, v); }
    const StudioStyle& style() const { return m_style; }
    void setStyle(const StudioStyle& v); // a different look asks for a preview
    const std::vector<ClickMark>& clicks() const { return m_clicks; }
    bool zoomEnabled() const { return m_zoomEnabled; }
    void setZoomEnabled(bool v); // asks for a preview, also for the same value
    double zoomLevel() const { return m_zoomLevel; }
    void setZoomLevel(double v) { assign(m_zoomLevel, v); }
    double zoomHold() const { return m_zoomHold; }
    void setZoomHold(double v) { assign(m_zoomHold, v); }
    const ZoomTrack& zoomTrack() const { return m_zoomTrack; }
    void setZoomTrack(ZoomTrack v); // asks for a preview on every write
    QSize videoSize() const { return m_videoSize; } // upright, in pixels
    const std::vector<CaptionLine>& captions() const { return m_captions; }
    void setCaptions(std::vector<CaptionLine> v);
    // Counts up whenever the caption lines are set: views compare this, not
    // the lines (which may be hundreds of thousands), on every change.
    quint64 captionsRevision() const { return m_captionsRevision; }
    bool transcribing() const { return m_transcribing; }
    void setTranscribing(bool v) { assign(m_transcribing, v); }
    const QString& captionLanguage() const { return m_captionLanguage; }
    void setCaptionLanguage(const QString& v) { assign(m_captionLanguage, v); }
    const QStringList& captionLanguages() const { return m_captionLanguages; }
    void setCaptionLanguages(const QStringList& v) { assign(m_captionLanguages, v); }
    double playhead() const { return m_playhead; } // follows the player
    // The loader has ended (loaded() was emitted; it can come before the
    // caller of create() has connected to it).
    bool isLoaded() const { return m_loaded; }

    // Plain fields.
    const QString& path() const { return m_path; }
    MoviePlayer& player() const { return *m_player; }
    // The sidecar as read at creation; none without one.
    const std::optional<RecordingTimeline>& timeline() const { return m_timeline; }
    const std::optional<QString>& cleanPath() const { return m_cleanPath; }
    const std::optional<QString>& webcamPath() const { return m_webcamPath; }
    // The camera picture's track in the player's item, once the pair plays.
    std::optional<int> webcamTrackID() const { return m_webcamTrackID; }
    bool hasTimeline() const { return m_timeline.has_value(); }
    bool clicksTracked() const { return m_clicksTracked; }

    // ---- Zoom by hand and caption editing (zoom: VideoEditorModel.cpp;
    // captions: VideoEditor/CaptionEditing.cpp). All on the GUI thread.

    // A zoom move at the player's time less 0.2 s (not before 0), at the
    // current level and hold, centred on the click nearest that time (the
    // earlier one on a tie; the picture's centre without clicks).
    void addZoomAtPlayhead();

    enum class CaptionEdge { start, end };
    // Transcribes the movie in captionLanguage() unless a transcription
    // runs; the lines replace the current ones when it ends.
    void transcribe();
    // Fills captionLanguages() once and makes captionLanguage() one of them.
    void loadCaptionLanguages();
    // The language chosen from `list` when `current` is not in it, for the
    // locale named `locale` ("en_GB").
    static QString chooseCaptionLanguage(const QStringList& list, const QString& locale);
    // The first line holding the playhead (end exclusive).
    std::optional<QUuid> currentCaptionID() const;
    // Replaces `find` (spaces and tabs trimmed; literal, any case) in every
    // line; the number of lines changed.
    int replaceInCaptions(const QString& find, const QString& replacement);
    // An empty line at the playhead; its id.
    QUuid addCaptionAtPlayhead();
    void splitCaption(const QUuid& id);
    void mergeWithNext(const QUuid& id);
    // Moves one edge by `by` seconds (lines keep 0.2 s, starts stay at or
    // above 0) and shows that edge in the player.
    void nudge(const QUuid& id, CaptionEdge edge, double by);
    // The lines changed: saved once 0.5 s after the last change.
    void captionsEdited();
    // Stores lines and language in the sidecar now. The write runs off the
    // GUI thread, one at a time, the newest lines winning; a failure is
    // shown and the lines stay pending. A movie outside the history keeps
    // its lines only in the model.
    void saveCaptions();
    // Edits not yet written (waiting for the pause, or a write that failed).
    bool captionsPending() const;
    // Saves pending edits at once and, with `wait`, returns only once every
    // write of this model has ended (the window closes, the app quits).
    void flushCaptions(bool wait);
    // Asks for a file and writes the trimmed range's lines as SubRip.
    QCoro::Task<> exportSRT();
    // Puts the plain transcript on the clipboard.
    void copyTranscript();

    // Tests: what transcribe() runs (empty: Captions::transcribe).
    using Transcriber = std::function<QCoro::Task<Captions::Transcription>(QString movie, QString language)>;
    static void setTranscriberForTesting(Transcriber transcriber);
    // Tests: the locale loadCaptionLanguages() reads (empty: the system's).
    static void setLocaleNameForTesting(const QString& name);

signals:
    // A sidecar write of the lines ended; `ok` false when it failed.
    void captionsWritten(bool ok);

private:
    struct CaptionSaving;
    std::shared_ptr<CaptionSaving> captionSaving();
    static QCoro::Task<> runTranscription(std::shared_ptr<VideoEditorModel> model);
    static QCoro::Task<> writeCaptions(std::shared_ptr<CaptionSaving> saving, QPointer<VideoEditorModel> model);
    std::shared_ptr<CaptionSaving> m_captionSaving;

public:
    // ---- end of zoom by hand and caption editing

    // Derived.
    bool hasWebcam() const { return m_cleanPath && m_webcamPath; }
    bool zoomActive() const { return m_zoomEnabled && !m_zoomTrack.keyframes.empty(); }
    bool isStudioRecording() const { return m_timeline && m_timeline->studio; }
    // Whether a studio preview and scene apply at all.
    bool isStyled() const;
    // The timeline the studio renderer gets: the sidecar's, or an empty one
    // when there are captions without a sidecar, with the current captions.
    std::optional<RecordingTimeline> currentTimeline() const;

    // Studio preview and exports (VideoEditor/EditorExport.cpp).
    // Puts the studio look on the player's item 90 ms after the last call
    // (each call cancels the pending rebuild), or takes it off at once when
    // nothing is styled; a look that cannot be built leaves the old one.
    void refreshPreview();
    // The scene an export of the trim range draws with, read now: none when
    // nothing is styled; the resolution's long edge; time 0 at trimStart.
    QCoro::Task<std::shared_ptr<const StudioScene>> exportScene();
    // Start a movie or GIF export of the trim range and return at once; the
    // export holds the model until it has delivered or failed. Nothing
    // happens while one runs or for a range of 0.1 s or less.
    void exportMP4();
    void exportGIF();
    // The automatic zoom moves from the clicks, once the duration is known.
    void rebuildZoom();
    // Takes every zoom move with the keyframe's id out of the track and
    // writes the track back (a preview follows even when none matched).
    void removeZoom(const ZoomKeyframe& keyframe);

signals:
    void changed();
    void previewRequested();
    void previewBuilding(); // a rebuild survived its wait and builds its scene
    void previewApplied();  // a rebuilt look is on the player's item
    void loaded();

private:
    VideoEditorModel(const QString& path, std::optional<RecordingTimeline> timeline);
    static QCoro::Task<> load(std::shared_ptr<VideoEditorModel> model);
    void setPlayhead(double v) { assign(m_playhead, v); }

    template <typename T> void assign(T& field, T value) {
        field = std::move(value);
        emit changed();
    }

    double m_duration = 0;
    double m_trimStart = 0;
    double m_trimEnd = 0;
    bool m_mute = false;
    double m_volume = 1.0;
    bool m_monoAudio = false;
    Resolution m_resolution = Resolution::original;
    RecordingCodec m_codec = RecordingCodec::h264;
    bool m_isExporting = false;
    qint64 m_sourceBytes = 0;
    std::optional<qint64> m_exportedBytes;
    StudioStyle m_style = defaultLook();
    std::vector<ClickMark> m_clicks;
    bool m_zoomEnabled = false;
    double m_zoomLevel = 2.0;
    double m_zoomHold = 1.6;
    ZoomTrack m_zoomTrack;
    QSize m_videoSize;
    std::vector<CaptionLine> m_captions;
    CaptionLookup m_captionLookup; // of m_captions
    quint64 m_captionsRevision = 0;
    bool m_transcribing = false;
    QString m_captionLanguage;
    QStringList m_captionLanguages;
    double m_playhead = 0;
    bool m_loaded = false;

    QString m_path;
    std::unique_ptr<MoviePlayer> m_player;
    std::optional<RecordingTimeline> m_timeline;
    std::optional<QString> m_cleanPath;
    std::optional<QString> m_webcamPath;
    std::optional<int> m_webcamTrackID;
    bool m_clicksTracked = false;

    // Preview and exports.
    struct PreviewInputs;
    struct ExportTake;
    static QCoro::Task<> previewRebuild(std::weak_ptr<VideoEditorModel> weak, PreviewInputs inputs,
                                        CancellationToken token);
    static QCoro::Task<> runMovieExport(std::shared_ptr<VideoEditorModel> self, ExportTake take);
    static QCoro::Task<> runGIFExport(std::shared_ptr<VideoEditorModel> self, ExportTake take);
    QString sceneSource() const { return hasWebcam() ? *m_cleanPath : m_path; }
    // refreshPreview() without announcing it: the same look, for a new size.
    void rebuildPreview();
    // The long edge the preview is drawn at: the pictures' on screen, at
    // most 1600 pixels.
    double previewLongEdge() const;
    void followShownSize();
    CancellationToken m_previewCancel;
};
