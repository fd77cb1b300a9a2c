#pragma once
// A screen recording with system sound as kill -9 leaves it in the
// InProgress folder (two whole fragments, no end), written by the
// recorder's own movie writer, and damage to its boxes of the kind a bad
// disk or a bug leaves: a fragment's start time moved, a track's sample
// counts gone. The boxes are patched in place, nothing else is touched.

#include "Platform/MovieWriter.h"
#include "Recording/RecoveryMarker.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QThread>
#include <QtEndian>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace RecordingTest {

// A box of the movie: where it starts, how long it is, where its content
// starts.
struct MovieBox {
    qint64 at = 0;
    qint64 size = 0;
    QByteArray type;
    qint64 content = 0;
};

// The boxes directly inside bytes [from, to).
inline std::vector<MovieBox> movieBoxes(const QByteArray& bytes, qint64 from, qint64 to) {
    std::vector<MovieBox> boxes;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    for (qint64 at = from; at + 8 <= to;) {
        qint64 size = qFromBigEndian<quint32>(data + at);
        qint64 header = 8;
        if (size == 1) {
            size = qint64(qFromBigEndian<quint64>(data + at + 8));
            header = 16;
        } else if (size == 0) {
            size = to - at;
        }
        if (size < header || at + size > to) break;
        boxes.push_back({at, size, bytes.mid(at + 4, 4), at + header});
        at += size;
    }
    return boxes;
}

inline std::optional<MovieBox> childBox(const QByteArray& bytes, const MovieBox& parent, const char* type) {
    for (const MovieBox& b : movieBoxes(bytes, parent.content, parent.at + parent.size))
        if (b.type == type) return b;
    return std::nullopt;
}

// A recording's part as the movie writer leaves it when the app is killed
// three seconds in: 90 frames of a bar moving across the screen and a
// 1 kHz tone on the system sound track, in fragments, nothing after the
// last one. Written into the
// InProgress folder under a recording's name, with the marker naming it.
inline QString killedRecording() {
    const QString path = RecoveryFiles::inProgressDir() + "/" + RecoveryFiles::newMovieName();
    MovieSettings s;
    s.path = path;
    s.size = {320, 240};
    s.fps = 30;
    s.bitRate = 1000000;
    s.keyFrameInterval = 60;
    s.audioTracks = 1;
    s.audioChannels = 2;
    auto writer = MovieWriter::create();
    writer->start(s);
    QImage image(s.size, QImage::Format_RGB32);
    constexpr int kSamplesPerFrame = MovieWriter::kAudioRate / 30;
    std::vector<float> tone(size_t(kSamplesPerFrame) * 2);
    for (int i = 0; i < 90; ++i) {
        image.fill(QColor(20, 40, 60));
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = (i * 3) % 300; x < (i * 3) % 300 + 20; ++x) line[x] = qRgb(240, 200, (i * 13) % 255);
        }
        const qint64 pts = qint64(i) * kSamplesPerFrame;
        for (int k = 0; k < kSamplesPerFrame; ++k)
            tone[size_t(2 * k)] = tone[size_t(2 * k + 1)] = float(0.4 * std::sin(2 * M_PI * 1000.0 * double(pts + k) / 48000.0));
        writer->appendAudio(0, tone.data(), kSamplesPerFrame, 2, pts);
        while (!writer->appendVideo(image, i)) QThread::msleep(2);
    }
    writer->finish();
    // What the end adds after the last fragment never reached the disk.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    file.close();
    qint64 end = 0;
    for (const MovieBox& b : movieBoxes(bytes, 0, bytes.size()))
        if (b.type == "mdat") end = b.at + b.size;
    QFile::resize(path, end);
    RecoveryFiles::writeMarker({"video", path, 0});
    return path;
}

// The damage: every sample count of the sound track's fragments set to 0,
// and `seconds` added to the start time (tfdt) of each video fragment from
// the second on: the picture's time jumps there. Where the second fragment
// started, in seconds; none when the part is not laid out as the recorder
// lays it out.
inline std::optional<double> damageRecording(const QString& path, qint64 seconds) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return std::nullopt;
    QByteArray bytes = file.readAll();
    auto* data = reinterpret_cast<uchar*>(bytes.data());
    // Each track's kind and time scale, by its id.
    struct Track {
        QByteArray kind;
        quint32 timescale = 0;
    };
    std::map<quint32, Track> tracks;
    std::vector<MovieBox> fragments;
    for (const MovieBox& top : movieBoxes(bytes, 0, bytes.size())) {
        if (top.type == "moof") fragments.push_back(top);
        if (top.type != "moov") continue;
        for (const MovieBox& trak : movieBoxes(bytes, top.content, top.at + top.size)) {
            if (trak.type != "trak") continue;
            const auto tkhd = childBox(bytes, trak, "tkhd");
            const auto mdia = childBox(bytes, trak, "mdia");
            if (!tkhd || !mdia) return std::nullopt;
            const auto mdhd = childBox(bytes, *mdia, "mdhd");
            const auto hdlr = childBox(bytes, *mdia, "hdlr");
            if (!mdhd || !hdlr) return std::nullopt;
            const bool longTkhd = data[tkhd->content] == 1, longMdhd = data[mdhd->content] == 1;
            const quint32 id = qFromBigEndian<quint32>(data + tkhd->content + (longTkhd ? 20 : 12));
            tracks[id] = {bytes.mid(hdlr->content + 8, 4),
                          qFromBigEndian<quint32>(data + mdhd->content + (longMdhd ? 20 : 12))};
        }
    }
    int videoFragment = 0;
    std::optional<double> start;
    for (const MovieBox& moof : fragments) {
        for (const MovieBox& traf : movieBoxes(bytes, moof.content, moof.at + moof.size)) {
            if (traf.type != "traf") continue;
            const auto tfhd = childBox(bytes, traf, "tfhd");
            if (!tfhd || !tracks.count(qFromBigEndian<quint32>(data + tfhd->content + 4))) return std::nullopt;
            const Track& track = tracks[qFromBigEndian<quint32>(data + tfhd->content + 4)];
            if (track.kind == "soun") {
                for (const MovieBox& trun : movieBoxes(bytes, traf.content, traf.at + traf.size))
                    if (trun.type == "trun") qToBigEndian<quint32>(0, data + trun.content + 4);
            } else if (track.kind == "vide" && ++videoFragment >= 2) {
                const auto tfdt = childBox(bytes, traf, "tfdt");
                if (!tfdt || data[tfdt->content] != 1 || !track.timescale) return std::nullopt;
                uchar* at = data + tfdt->content + 4;
                if (videoFragment == 2) start = double(qFromBigEndian<quint64>(at)) / track.timescale;
                qToBigEndian<quint64>(qFromBigEndian<quint64>(at) + quint64(seconds) * track.timescale, at);
            }
        }
    }
    if (!start) return std::nullopt;
    file.seek(0);
    if (file.write(bytes) != bytes.size()) return std::nullopt;
    return start;
}

} // namespace RecordingTest
