#include "Platform/MovieEncoder.h"

#include "Platform/MediaModule.h"

MovieEncoder::MovieEncoder(const EncoderSettings& settings) : m(mediaModule().openEncoder(settings)) {}
MovieEncoder::~MovieEncoder() = default;
void MovieEncoder::append(const QImage& frame, qint64 index) { m->append(frame, index); }
void MovieEncoder::append(const NativeFrame& frame, qint64 index) { m->append(frame, index); }
void MovieEncoder::appendAudio(int track, const std::vector<float>& samples) { m->appendAudio(track, samples); }
void MovieEncoder::copyVideoUntil(double seconds) { m->copyVideoUntil(seconds); }
void MovieEncoder::finish() { m->finish(); }
void MovieEncoder::cancel() { m->cancel(); }

VideoCopyCheck VideoCopyCheck::of(const QString& file, int stream, double start) {
    return mediaModule().videoCopyCheck(file, stream, start);
}
