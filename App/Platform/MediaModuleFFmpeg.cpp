// The movie module's entry.

#include "Platform/Engines.h"
#include "Platform/MediaModule.h"

namespace {

class FFmpegMedia final : public MediaModule {
public:
    std::unique_ptr<MovieDecoder> openDecoder(const QString& path, int videoStream) override {
        return MediaFFmpeg::openDecoder(path, videoStream);
    }
    std::unique_ptr<MovieEncoderBackend> openEncoder(const EncoderSettings& settings) override {
        return MediaFFmpeg::openEncoder(settings);
    }
    VideoCopyCheck videoCopyCheck(const QString& file, int stream, double start) override {
        return MediaFFmpeg::videoCopyCheck(file, stream, start);
    }
    std::unique_ptr<MovieWriter> createWriter() override { return MediaFFmpeg::createWriter(); }
    qint64 playableLength(const QString& path, int* fragments) override {
        return MediaFFmpeg::playableLength(path, fragments);
    }
    bool salvage(const QString& source, const QString& target, QString* error, double* seconds,
                 std::stop_token stop) override {
        return MediaFFmpeg::salvage(source, target, error, seconds, std::move(stop));
    }
    std::vector<AudioStreamInfo> audioStreams(const QString& path) override { return MediaFFmpeg::audioStreams(path); }
    std::unique_ptr<AudioReaderBackend> openAudio(const QString& path, const AudioReadPlan& plan) override {
        return MediaFFmpeg::openAudio(path, plan);
    }
    MediaProbeResult probe(const QString& path, double frameAt, QSize maxFrame) override {
        return MediaFFmpeg::probe(path, frameAt, maxFrame);
    }
    std::unique_ptr<FrameScalerBackend> createScaler() override { return MediaFFmpeg::createScaler(); }
    std::unique_ptr<CameraSource> createCamera() override { return MediaFFmpeg::createCamera(); }
    std::unique_ptr<CameraSource> createCameraOnInput(const QString& format, const QString& url) override {
        return MediaFFmpeg::createCameraOnInput(format, url);
    }
};

} // namespace

FRAMELUX_MODULE_ENTRY(FFmpegMedia)
