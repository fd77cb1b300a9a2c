#pragma once
// Movies made by ffmpeg for the decoder, encoder and studio tests, and ways
// to read them back. A "cell movie" shows its frame number as ten cells
// across the top half (cell i white when bit i is set) and four colour
// patches across the bottom half.

#include "Platform/MovieDecoder.h"
#include "TestSupport.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace MovieFixtures {

// A folder `name` in the test's home, made when missing.
inline QString scratchFolder(const QString& name) {
    const QString dir = TestSupport::home() + "/" + name;
    QDir().mkpath(dir);
    return dir;
}

inline const std::vector<QColor>& patchColours() {
    static const std::vector<QColor> colours{QColor(200, 50, 40), QColor(40, 180, 60), QColor(50, 60, 200),
                                             QColor(128, 128, 128)};
    return colours;
}

// Runs ffmpeg to its end; true when it succeeded.
inline bool ffmpeg(const QStringList& args, int timeoutMs = 120000) {
    QProcess p;
    p.start("ffmpeg", QStringList{"-v", "error", "-y"} + args);
    return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The lavfi graph of a cell movie.
inline QString cellGraph(QSize size, const QString& rate, double seconds) {
    QString graph = QStringLiteral("color=c=black:s=%1x%2:r=%3:d=%4")
                        .arg(size.width()).arg(size.height()).arg(rate).arg(seconds);
    const int cell = size.width() / 10, half = size.height() / 2;
    for (int i = 0; i < 10; ++i)
        graph += QStringLiteral(",drawbox=x=%1:y=0:w=%2:h=%3:c=white:t=fill:enable='bitand(n,%4)'")
                     .arg(i * cell).arg(cell).arg(half).arg(1 << i);
    const int patch = size.width() / 4;
    for (int i = 0; i < 4; ++i)
        graph += QStringLiteral(",drawbox=x=%1:y=%2:w=%3:h=%4:c=0x%5:t=fill")
                     .arg(i * patch).arg(half).arg(patch).arg(size.height() - half)
                     .arg(patchColours()[size_t(i)].name().mid(1));
    return graph;
}

// A cell movie in H.264 with a key frame every `gop` frames; `extra`
// arguments go before the output.
inline bool makeCellMovie(const QString& path, QSize size, const QString& rate, double seconds, int gop = 30,
                          const QStringList& extra = {}) {
    return ffmpeg(QStringList{"-f", "lavfi", "-i", cellGraph(size, rate, seconds), "-c:v", "libx264", "-preset",
                              "ultrafast", "-g", QString::number(gop), "-pix_fmt", "yuv420p"} +
                  extra + QStringList{path});
}

// The movie of the player tests: a cell movie of `seconds` at 30 fps with a
// key frame every 60 frames and no B-frames, whose bottom half flashes
// white for 0.2 s each second as a 1 kHz beep of the same length sounds.
// `sound`: "beeps", "none", or "two tones" (two tracks, 1 kHz and 440 Hz,
// both steady).
inline bool makePlayerMovie(const QString& path, QSize size = {1280, 720}, double seconds = 20,
                            const QString& sound = QStringLiteral("beeps")) {
    const int half = size.height() / 2;
    const QString graph = cellGraph(size, "30", seconds) +
                          QStringLiteral(",drawbox=x=0:y=%1:w=%2:h=%3:c=white:t=fill:enable='lt(mod(t,1),0.2)'")
                              .arg(half).arg(size.width()).arg(size.height() - half);
    QStringList args{"-f", "lavfi", "-i", graph};
    const QString length = QString::number(seconds);
    auto tone = [&](const QString& expr) {
        args << "-f" << "lavfi" << "-i" << QStringLiteral("aevalsrc='%1':s=48000:d=%2").arg(expr, length);
    };
    if (sound == "beeps") tone("if(lt(mod(t,1),0.2),0.5*sin(2*PI*1000*t),0)");
    if (sound == "two tones") {
        tone("0.4*sin(2*PI*1000*t)");
        tone("0.4*sin(2*PI*440*t)");
    }
    args << "-map" << "0:v";
    const int tracks = sound == "two tones" ? 2 : sound == "beeps" ? 1 : 0;
    for (int i = 1; i <= tracks; ++i) args << "-map" << QString::number(i) + ":a";
    args << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-g" << "60" << "-sc_threshold" << "0" << "-bf" << "0" << "-pix_fmt"
         << "yuv420p" << "-c:a" << "aac" << "-b:a" << "128k" << path;
    return ffmpeg(args);
}

// The frame number shown by a cell movie drawn into `area` of `image`.
inline int readCells(const QImage& image, QRectF area) {
    int n = 0;
    for (int i = 0; i < 10; ++i) {
        const QPoint at((area.left() + area.width() * (i + 0.5) / 10), area.top() + area.height() / 4);
        if (qGray(image.pixel(at)) > 128) n |= 1 << i;
    }
    return n;
}
inline int readCells(const QImage& image) { return readCells(image, QRectF(image.rect())); }

// The colour at the middle of patch `i` of a cell movie drawn into `area`.
inline QColor patchAt(const QImage& image, QRectF area, int i) {
    return image.pixelColor(QPoint(area.left() + area.width() * (i + 0.5) / 4, area.top() + area.height() * 0.75));
}

// Every frame of `path` as ffmpeg decodes it, as RGB32 images.
inline std::vector<QImage> ffmpegFrames(const QString& path, QSize size, const QStringList& input = {}) {
    QProcess p;
    p.start("ffmpeg", QStringList{"-v", "error"} + input +
                          QStringList{"-i", path, "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
    std::vector<QImage> frames;
    if (!p.waitForFinished(180000)) return frames;
    const QByteArray bytes = p.readAllStandardOutput();
    const qsizetype frameBytes = qsizetype(size.width()) * size.height() * 4;
    for (qsizetype at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
        QImage image(size, QImage::Format_RGB32);
        memcpy(image.bits(), bytes.constData() + at, size_t(frameBytes));
        frames.push_back(image);
    }
    return frames;
}

inline int colourDistance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// A decoder that passes every call on to the real one it holds.
struct PassingDecoder : MovieDecoder {
    std::unique_ptr<MovieDecoder> real;
    const std::vector<MovieStream>& streams() const override { return real->streams(); }
    std::optional<double> duration() const override { return real->duration(); }
    std::optional<MovieStream> videoStream() const override { return real->videoStream(); }
    std::optional<DecodedFrame> next() override { return real->next(); }
    std::optional<DecodedFrame> frameAt(double s) override { return real->frameAt(s); }
    void setOutputSize(QSize size) override { real->setOutputSize(size); }
};

// While it lives, the decoders opened for the files `which` accepts (all
// without it) are the real ones wrapped in a `Wrapper` (a PassingDecoder).
template <typename Wrapper> struct WrappedDecoders {
    explicit WrappedDecoders(std::function<bool(const QString&)> which = {}) {
        MovieDecoder::setFactory([which](const QString& path, int stream) -> std::unique_ptr<MovieDecoder> {
            thread_local bool inside = false;
            if (inside || (which && !which(path))) return nullptr;
            inside = true;
            auto w = std::make_unique<Wrapper>();
            try {
                w->real = MovieDecoder::open(path, stream);
            } catch (...) {
                inside = false;
                throw;
            }
            inside = false;
            return w;
        });
    }
    ~WrappedDecoders() { MovieDecoder::setFactory(nullptr); }
};

// Counts the frames any decoder hands out.
struct CountingDecoder : PassingDecoder {
    static inline std::atomic<int> frames{0};
    std::optional<DecodedFrame> next() override { return ++frames, real->next(); }
    std::optional<DecodedFrame> frameAt(double s) override { return ++frames, real->frameAt(s); }
};
struct CountingDecoders : WrappedDecoders<CountingDecoder> {
    static inline std::atomic<int>& frames = CountingDecoder::frames;
    CountingDecoders() { frames = 0; }
};

} // namespace MovieFixtures
