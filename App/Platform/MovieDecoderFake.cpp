#include "Platform/MovieDecoder.h"

#include <cmath>

MovieDecoderFake::MovieDecoderFake(std::vector<MovieStream> streams, std::optional<double> duration,
                                   std::function<QImage(qint64)> paint)
    : m_streams(std::move(streams)), m_duration(duration), m_paint(std::move(paint)) {}

std::optional<MovieStream> MovieDecoderFake::videoStream() const {
    for (const MovieStream& s : m_streams)
        if (s.kind == StreamKind::video) return s;
    return std::nullopt;
}

double MovieDecoderFake::step() const {
    const std::optional<MovieStream> v = videoStream();
    return v && v->rate && *v->rate > 0 ? 1 / *v->rate : 1.0 / 30;
}

qint64 MovieDecoderFake::count() const {
    return videoStream() ? qint64(std::ceil(m_duration.value_or(0) / step() - 1e-6)) : 0;
}

std::optional<DecodedFrame> MovieDecoderFake::frame(qint64 index) {
    if (index < 0 || index >= count()) return std::nullopt;
    const QImage image = m_paint(index);
    if (image.isNull()) return std::nullopt;
    return DecodedFrame{image, double(index) * step()};
}

std::optional<DecodedFrame> MovieDecoderFake::next() { return frame(m_next++); }

std::optional<DecodedFrame> MovieDecoderFake::frameAt(double seconds) {
    const qint64 n = count();
    if (n == 0) return std::nullopt;
    return frame(std::clamp<qint64>(qint64(std::floor(seconds / step() + 1e-6)), 0, n - 1));
}
