#include "Recording/WebcamWriter.h"
#include "Platform/MovieWriter.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <cmath>

WebcamWriter::WebcamWriter(QString path, double fps)
    : m_path(std::move(path)), m_fps(std::max(1, int(std::lround(fps)))) {}

WebcamWriter::~WebcamWriter() {
    if (m_opening.valid()) m_writer = m_opening.get();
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
    if (!m_writer && !m_opening.valid()) {
        const QSize size = movieSize(frame.size());
        if (size.width() < 2 || size.height() < 2) return;
        MovieSettings settings;
        settings.path = m_path;
        settings.size = size;
        settings.fps = m_fps;
        settings.bitRate = kBitRate;
        m_opening = std::async(std::launch::async, [settings]() -> std::unique_ptr<MovieWriter> {
            std::unique_ptr<MovieWriter> writer;
            try {
                writer = MovieWriter::create();
                writer->start(settings);
            } catch (...) {
                return nullptr;
            }
            return writer;
        });
    }
    if (timeNs < 0) return;
    const qint64 index = std::llround(double(timeNs) * m_fps / 1e9);
    if (index <= m_lastIndex) return;
    if (opened(false)) {
        write(frame, index);
    } else if (m_opening.valid() && int(m_held.size()) < kHeldFrames) {
        m_held.emplace_back(frame, index);
        m_lastIndex = index;
    }
}

bool WebcamWriter::opened(bool wait) {
    if (m_opening.valid() && (wait || m_opening.wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
        m_writer = m_opening.get();
        std::vector<std::pair<QImage, qint64>> held = std::move(m_held);
        m_held.clear();
        if (m_writer)
            for (const auto& [frame, index] : held) write(frame, index);
    }
    return bool(m_writer);
}

void WebcamWriter::write(const QImage& frame, qint64 index) {
    if (m_writer->failed()) return;
    // The movie keeps no time before its first frame (it has no edit list):
    // a camera that starts after the recording would run early by that
    // much. Its first frame stands at the recording's start as well.
    if (m_frames == 0 && index > 0) {
        if (!m_writer->appendVideo(frame, 0)) return;
        ++m_frames;
    }
    if (!m_writer->appendVideo(frame, index)) return;
    m_lastIndex = index;
    ++m_frames;
}

std::optional<QString> WebcamWriter::finish() {
    opened(true);
    std::unique_ptr<MovieWriter> writer = std::move(m_writer);
    const bool complete = writer && m_frames > 0 && writer->finish();
    if (writer && !complete) writer->cancel();
    if (complete) return m_path;
    QFile::remove(m_path);
    return std::nullopt;
}
