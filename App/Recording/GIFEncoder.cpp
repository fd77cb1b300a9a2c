#include "Recording/GIFEncoder.h"

#include "Platform/GifWriter.h"
#include "Platform/SafeFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRect>
#include <QThread>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

namespace GIFEncoder {

namespace {

constexpr int kMaxRate = 50; // GIF players show faster frames at 10 cs

std::atomic_bool g_stopped{false};

// Milliseconds each frame takes at least: FRAMELUX_GIF_FRAME_DELAY_MS makes
// a short GIF encode as long as a long one (for tests of what happens while
// a GIF is encoded). Zero unless set.
int frameDelayMs() {
    static const int delay = std::clamp(qEnvironmentVariableIntValue("FRAMELUX_GIF_FRAME_DELAY_MS"), 0, 10000);
    return delay;
}

int effectiveFps(int fps) { return std::max(fps, 1); }

QStringList frameNames(const QString& dir) {
    // Hidden files count; anything but the exact extension "jpg" does not,
    // nor a link, which could lead out of the frame folder.
    QStringList names;
    const QFileInfoList entries = QDir(dir).entryInfoList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::NoSort);
    for (const QFileInfo& e : entries)
        if (e.suffix() == QLatin1String("jpg")) names << e.fileName();
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<QImage> decodeFrame(const QString& path) {
    SafeFiles::RegularFile file(path);
    if (!file.openForReading()) {
        qWarning("Framelux: GIF frame skipped: %s", qPrintable(file.refusal().reason));
        return std::nullopt;
    }
    QImageReader reader(&file, "jpg");
    const QSize declared = reader.size();
    if (declared.isValid() && (declared.width() > GifWriter::kMaxSide || declared.height() > GifWriter::kMaxSide)) {
        qWarning("Framelux: GIF frame %s skipped: %d × %d is larger than a GIF can be", qPrintable(QFileInfo(path).fileName()),
                 declared.width(), declared.height());
        return std::nullopt;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        qWarning("Framelux: GIF frame %s skipped: %s", qPrintable(QFileInfo(path).fileName()),
                 qPrintable(reader.errorString()));
        return std::nullopt;
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

// The smallest rectangle holding every pixel that differs; empty when none.
QRect changedRect(const QImage& a, const QImage& b) {
    const int w = a.width(), h = a.height();
    int top = -1, bottom = -1, left = w, right = -1;
    const size_t rowBytes = size_t(w) * 4;
    for (int y = 0; y < h; ++y) {
        const auto* pa = reinterpret_cast<const quint32*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const quint32*>(b.constScanLine(y));
        if (std::memcmp(pa, pb, rowBytes) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
        int x0 = 0;
        while (x0 < left && pa[x0] == pb[x0]) ++x0;
        left = std::min(left, x0);
        int x1 = w - 1;
        while (x1 > right && pa[x1] == pb[x1]) --x1;
        right = std::max(right, x1);
    }
    if (top < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The rectangle of `current` whose pixels equal to `previous` are transparent.
QImage changedPixels(const QImage& current, const QImage& previous, const QRect& r) {
    QImage out(r.size(), QImage::Format_ARGB32);
    for (int y = 0; y < r.height(); ++y) {
        const auto* pc = reinterpret_cast<const quint32*>(current.constScanLine(r.y() + y)) + r.x();
        const auto* pp = reinterpret_cast<const quint32*>(previous.constScanLine(r.y() + y)) + r.x();
        auto* po = reinterpret_cast<quint32*>(out.scanLine(y));
        for (int x = 0; x < r.width(); ++x) po[x] = pc[x] == pp[x] ? 0u : (pc[x] | 0xff000000u);
    }
    return out;
}

} // namespace

int posterizeLevels(GIFQuality quality) {
    switch (quality) {
    case GIFQuality::small: return 12;
    case GIFQuality::balanced: return 24;
    case GIFQuality::sharp: return 0;
    }
    return 0;
}

QImage posterized(QImage image, int levels) {
    if (levels < 2) return image;
    std::array<uchar, 256> lut{};
    for (int v = 0; v < 256; ++v) {
        const double step = std::round(double(v) * (levels - 1) / 255.0);
        lut[size_t(v)] = uchar(std::lround(step * 255.0 / (levels - 1)));
    }
    // In place when the picture is ours alone.
    QImage out = std::move(image).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* p = reinterpret_cast<quint32*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const quint32 c = p[x];
            p[x] = 0xff000000u | (quint32(lut[(c >> 16) & 0xff]) << 16) | (quint32(lut[(c >> 8) & 0xff]) << 8) |
                   lut[c & 0xff];
        }
    }
    return out;
}

void stopAll() { g_stopped = true; }

qint64 frameStart(qint64 index, int fps) {
    const int f = effectiveFps(fps);
    const int rate = std::min(f, kMaxRate);
    const qint64 slot = index * rate / f;
    return std::llround(double(slot) * 100.0 / rate);
}

qint64 frameStartEvery(qint64 index, double interval) {
    constexpr double kSlot = 1.0 / kMaxRate;
    if (interval >= kSlot) return std::llround(double(index) * interval * 100.0);
    const double slot = std::floor(double(index) * interval / kSlot + 1e-9);
    return std::llround(slot * kSlot * 100.0);
}

namespace {

// Frame starts and the end of the frames, in centiseconds.
struct Timing {
    std::function<qint64(qint64 index)> start;
    std::function<qint64(qint64 count)> end; // of `count` frames
};

// One frame after another: false after the last. `decode` false: the frame
// is passed over without decoding it. `image` stays empty for a frame that
// does not decode.
using Frames = std::function<bool(bool decode, std::optional<QImage>& image)>;

// The first pass over frames that can be read twice (a folder): every
// picture the GIF will show gives the pixels it changes to the writer's one
// palette, which the writer opens for. False (nothing written) when no
// frame decodes, the writer cannot open or a sample is refused.
bool samplePalette(const Frames& frames, const Timing& timing, int levels, GifWriter& writer, const QString& output) {
    QImage previous;
    qint64 lastSlotStart = -1;
    qint64 k = 0;
    for (std::optional<QImage> decoded;; decoded.reset()) {
        if (g_stopped) return false;
        const qint64 start = timing.start(k);
        if (!frames(start != lastSlotStart, decoded)) break;
        ++k;
        if (!decoded) continue;
        lastSlotStart = start;
        QImage frame = levels ? posterized(std::move(*decoded), levels) : std::move(*decoded);
        if (previous.isNull()) {
            if (!writer.open(output, frame.size())) {
                qWarning("Framelux: GIF not written: %s", qPrintable(writer.error()));
                return false;
            }
            if (!writer.addPaletteSample(frame)) break;
            previous = std::move(frame);
            continue;
        }
        if (frame.size() != previous.size()) continue;
        const QRect changed = changedRect(frame, previous);
        if (changed.isEmpty()) continue;
        if (!writer.addPaletteSample(changedPixels(frame, previous, changed))) break;
        previous = std::move(frame);
    }
    if (previous.isNull()) return false;
    if (!writer.error().isEmpty()) {
        qWarning("Framelux: GIF not written: %s", qPrintable(writer.error()));
        writer.cancel();
        return false;
    }
    return true;
}

// `sampling`: the same frames once more, read first to make one palette
// for the whole GIF (see GifWriter::addPaletteSample); without it each
// frame gets a palette of its own.
bool encodeTimed(const Frames& frames, const Timing& timing, const QString& output, GIFQuality quality,
                 const Frames* sampling = nullptr, QString* why = nullptr) {
    const int levels = posterizeLevels(quality);

    GifWriter::Tuning tuning;
    // Unposterized frames keep the JPEG ringing around text: a palette that
    // may stop short of 256 colours once it is good enough drops it, for a
    // file about a quarter smaller that matches the frames no worse.
    if (quality == GIFQuality::sharp) tuning.quality = 90;
    std::unique_ptr<GifWriter> writer = GifWriter::create(tuning);
    bool opened = false;
    if (sampling) {
        if (!samplePalette(*sampling, timing, levels, *writer, output)) return false;
        opened = true;
    }
    bool first = true;
    QImage previous; // the last stored frame, after the colour reduction
    // The frame waiting for its delay: it is written once the next
    // different frame (or the end) says how long it shows.
    struct Pending {
        QImage pixels;
        QPoint origin;
        qint64 start = 0;
    };
    std::optional<Pending> pending;
    bool failed = false;

    auto flush = [&](qint64 end) {
        if (!pending || failed) return;
        qint64 delay = std::max<qint64>(end - pending->start, 1);
        const int first = int(std::min<qint64>(delay, GifWriter::kMaxDelay));
        failed = !writer->addFrame(pending->pixels, pending->origin, first);
        delay -= first;
        // A still longer than one GIF delay goes on behind see-through pixels.
        QImage clear(1, 1, QImage::Format_ARGB32);
        clear.fill(0u);
        while (!failed && delay > 0) {
            const int part = int(std::min<qint64>(delay, GifWriter::kMaxDelay));
            failed = !writer->addFrame(clear, QPoint(0, 0), part);
            delay -= part;
        }
        pending.reset();
    };

    qint64 lastSlotStart = -1;
    qint64 k = 0; // frames so far
    for (std::optional<QImage> decoded; !failed; decoded.reset()) {
        if (const int delay = frameDelayMs()) QThread::msleep(ulong(delay));
        if (g_stopped) {
            if (opened) writer->cancel();
            return false;
        }
        const qint64 start = timing.start(k);
        // Above the fastest GIF rate only the first frame of each slot shows.
        if (!frames(start != lastSlotStart, decoded)) break;
        ++k;
        if (!decoded) continue;
        lastSlotStart = start;
        QImage frame = levels ? posterized(std::move(*decoded), levels) : std::move(*decoded);
        decoded.reset();
        if (first) {
            if (!opened && !writer->open(output, frame.size())) {
                qWarning("Framelux: GIF not written: %s", qPrintable(writer->error()));
                if (why) *why = writer->error();
                return false;
            }
            opened = true;
            first = false;
            pending = Pending{frame, QPoint(0, 0), start};
            previous = std::move(frame);
            continue;
        }
        if (frame.size() != previous.size()) {
            qWarning("Framelux: GIF frame %lld skipped: %d × %d differs from the first frame's %d × %d",
                     k - 1, frame.width(), frame.height(), previous.width(), previous.height());
            continue;
        }
        const QRect changed = changedRect(frame, previous);
        if (changed.isEmpty()) continue; // the same picture shows longer
        flush(start);
        pending = Pending{changedPixels(frame, previous, changed), changed.topLeft(), start};
        previous = std::move(frame);
    }
    if (first) {
        if (opened) writer->cancel();
        return false;
    }
    flush(std::max<qint64>(timing.end(k), pending ? pending->start + 1 : 0));
    if (failed) {
        qWarning("Framelux: GIF not written: %s", qPrintable(writer->error()));
                if (why) *why = writer->error();
        writer->cancel();
        return false;
    }
    if (!writer->finish()) {
        qWarning("Framelux: GIF not written: %s", qPrintable(writer->error()));
                if (why) *why = writer->error();
        return false;
    }
    return true;
}

} // namespace

namespace {
// The frames of a folder, in the order of their names.
Frames folderFrames(const QString& framesDir, const QStringList& names) {
    return [framesDir, names, next = qsizetype(0)](bool decode, std::optional<QImage>& image) mutable {
        if (next >= names.size()) return false;
        const QString& name = names[next++];
        if (decode) image = decodeFrame(framesDir + u'/' + name);
        return true;
    };
}
} // namespace

bool encode(const QString& framesDir, int fps, const QString& output, GIFQuality quality) {
    const QStringList names = frameNames(framesDir);
    if (names.isEmpty()) return false;
    const int f = effectiveFps(fps);
    const Timing timing{[f](qint64 k) { return frameStart(k, f); },
                        [f](qint64 count) { return std::llround(double(count) * 100.0 / f); }};
    const Frames sampling = folderFrames(framesDir, names);
    return encodeTimed(folderFrames(framesDir, names), timing, output, quality, &sampling);
}

namespace {
Timing timingEvery(double interval) {
    return {[interval](qint64 k) { return frameStartEvery(k, interval); },
            [interval](qint64 count) { return std::llround(double(count) * interval * 100.0); }};
}
} // namespace

bool encodeEvery(const QString& framesDir, double interval, const QString& output, GIFQuality quality) {
    if (!std::isfinite(interval) || !(interval > 0)) return false;
    const QStringList names = frameNames(framesDir);
    if (names.isEmpty()) return false;
    const Frames sampling = folderFrames(framesDir, names);
    return encodeTimed(folderFrames(framesDir, names), timingEvery(interval), output, quality, &sampling);
}

bool encodeEvery(const std::function<std::optional<QImage>()>& next, double interval, const QString& output,
                 GIFQuality quality, QString* why) {
    if (!std::isfinite(interval) || !(interval > 0)) return false;
    const Frames frames = [&next](bool, std::optional<QImage>& image) {
        std::optional<QImage> frame = next();
        if (!frame) return false;
        if (!frame->isNull()) image = frame->convertToFormat(QImage::Format_RGB32);
        return true;
    };
    return encodeTimed(frames, timingEvery(interval), output, quality, nullptr, why);
}

} // namespace GIFEncoder
