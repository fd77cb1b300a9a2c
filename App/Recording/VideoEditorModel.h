#pragma once
// The video editor's model. Its static members are the export engine, used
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
#include "Settings/SettingEnums.h"

#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

class StudioScene;

class VideoEditorModel {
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
    static QCoro::Task<QString> exportTrimmed(QString url, double start, double end, bool mute, double volume,
                                              QString preset, std::shared_ptr<const StudioScene> studio,
                                              std::optional<QString> webcam, CancellationToken cancel = {});
    // The same, blocking the calling thread.
    static QString exportTrimmedNow(const QString& url, double start, double end, bool mute, double volume,
                                    const QString& preset, std::shared_ptr<const StudioScene> studio,
                                    const std::optional<QString>& webcam, const CancellationToken& cancel = {});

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
    static QCoro::Task<QString> gifFromVideo(QString url, double start, double end, int fps, int maxWidth,
                                             GIFQuality quality, CancellationToken cancel = {});
    static QString gifFromVideoNow(const QString& url, double start, double end, int fps, int maxWidth,
                                   GIFQuality quality, const CancellationToken& cancel = {});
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
};
