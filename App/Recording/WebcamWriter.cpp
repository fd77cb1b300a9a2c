#include "Recording/WebcamWriter.h"
#include "Platform/MovieWriter.h"

#include <QFile>
#include <algorithm>
#include <cmath>

WebcamWriter::WebcamWriter(QString path, double fps)
    : m_path(std::move(path)), m_fps(std::max(1, int(std::lround(fps)))) {}

WebcamWriter::~WebcamWriter() {
    if (m_writer) m_writer->cancel();
}

QSize WebcamWriter::movieSize(QSize camera) {
    const int longer = std::max(camera.width(), camera.height());
    if (longer <= 0) return {};
    const double scale = std::min(720.0 / longer, 1.0);
    auto side = [scale](int v) { return int(std::floor(v * scale)) & ~1; };
    return {side(camera.width()), side(camera.height())};
}

void WebcamWriter::append(const QImage& frame, qint64 timeNs) {
    if (!m_writer) {
        const QSize size = movieSize(frame.size());
        if (size.width() < 2 || size.height() < 2) return;
        MovieSettings settings;
        settings.path = m_path;
        settings.size = size;
        settings.fps = m_fps;
        settings.bitRate = kBitRate;
        std::unique_ptr<MovieWriter> writer = MovieWriter::create();
        try {
            writer->start(settings);
        } catch (...) {
            return; // the next frame tries again
        }
        m_writer = std::move(writer);
    }
    if (timeNs < 0 || m_writer->failed()) return;
    const qint64 index = std::llround(double(timeNs) * m_fps / 1e9);
    if (index <= m_lastIndex) return;
    if (!m_writer->appendVideo(frame, index)) return;
    m_lastIndex = index;
    ++m_frames;
}

std::optional<QString> WebcamWriter::finish() {
    std::unique_ptr<MovieWriter> writer = std::move(m_writer);
    const bool complete = writer && m_frames > 0 && writer->finish();
    if (writer && !complete) writer->cancel();
    if (complete) return m_path;
    QFile::remove(m_path);
    return std::nullopt;
}
