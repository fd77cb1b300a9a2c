#pragma once
// What the movie module (Engines::Module::media, on FFmpeg) does for the
// movie decoder, encoder and writer, the audio reader, the media probe, the
// frame scaler and the cameras.

#include "Platform/AudioReader.h"
#include "Platform/CameraSource.h"
#include "Platform/Engines.h"
#include "Platform/MediaProbe.h"
#include "Platform/MovieDecoder.h"
#include "Platform/MovieEncoder.h"
#include "Platform/MovieWriter.h"

// A MovieEncoder's work (MovieEncoder.h says what each does).
class MovieEncoderBackend {
public:
    virtual ~MovieEncoderBackend() = default;
    virtual void append(const QImage& frame, qint64 index) = 0;
    virtual void append(const NativeFrame& frame, qint64 index) = 0;
    virtual void appendAudio(int track, const std::vector<float>& samples) = 0;
    virtual void copyVideoUntil(double seconds) = 0;
    virtual void finish() = 0;
    virtual void cancel() = 0;
};

// An AudioReader's work.
class AudioReaderBackend {
public:
    virtual ~AudioReaderBackend() = default;
    virtual int channels() const = 0;
    virtual std::vector<float> next() = 0;
};

// How an AudioReader reads: `channels` per stream (0: the one stream's
// own), the sum held within ±1 when `clamp`, at `rate`. `valid` false makes
// the module refuse it as the library refuses a bad argument.
struct AudioReadPlan {
    std::vector<int> streams;
    int channels = 0;
    bool clamp = false;
    bool valid = true;
    double start = 0;
    double end = 0;
    int rate = AudioReader::kRate;
};

// A FrameScaler's work.
class FrameScalerBackend {
public:
    virtual ~FrameScalerBackend() = default;
    virtual QImage scaled(const QImage& image, QSize size) = 0;
};

class MediaModule {
public:
    virtual std::unique_ptr<MovieDecoder> openDecoder(const QString& path, int videoStream) = 0;
    virtual std::unique_ptr<MovieEncoderBackend> openEncoder(const EncoderSettings& settings) = 0;
    virtual VideoCopyCheck videoCopyCheck(const QString& file, int stream, double start) = 0;
    virtual std::unique_ptr<MovieWriter> createWriter() = 0;
    virtual qint64 playableLength(const QString& path, int* fragments) = 0;
    virtual bool salvage(const QString& source, const QString& target, QString* error, double* seconds,
                         std::stop_token stop) = 0;
    virtual std::vector<AudioStreamInfo> audioStreams(const QString& path) = 0;
    virtual std::unique_ptr<AudioReaderBackend> openAudio(const QString& path, const AudioReadPlan& plan) = 0;
    virtual MediaProbeResult probe(const QString& path, double frameAt, QSize maxFrame) = 0;
    virtual std::unique_ptr<FrameScalerBackend> createScaler() = 0;
    virtual std::unique_ptr<CameraSource> createCamera() = 0;
    virtual std::unique_ptr<CameraSource> createCameraOnInput(const QString& format, const QString& url) = 0;

protected:
    ~MediaModule() = default;
};

// The module, loaded on first use. Throws AppError when it cannot be.
inline MediaModule& mediaModule() { return Engines::get<MediaModule>(Engines::Module::media); }

// The module's parts, each in the file of its backend.
namespace MediaFFmpeg {
std::unique_ptr<MovieDecoder> openDecoder(const QString& path, int videoStream);
std::unique_ptr<MovieEncoderBackend> openEncoder(const EncoderSettings& settings);
VideoCopyCheck videoCopyCheck(const QString& file, int stream, double start);
std::unique_ptr<MovieWriter> createWriter();
qint64 playableLength(const QString& path, int* fragments);
bool salvage(const QString& source, const QString& target, QString* error, double* seconds, std::stop_token stop);
std::vector<AudioStreamInfo> audioStreams(const QString& path);
std::unique_ptr<AudioReaderBackend> openAudio(const QString& path, const AudioReadPlan& plan);
MediaProbeResult probe(const QString& path, double frameAt, QSize maxFrame);
std::unique_ptr<FrameScalerBackend> createScaler();
std::unique_ptr<CameraSource> createCamera();
std::unique_ptr<CameraSource> createCameraOnInput(const QString& format, const QString& url);
} // namespace MediaFFmpeg
