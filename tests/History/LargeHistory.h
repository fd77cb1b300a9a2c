#pragma once
// A large capture history in the current (temporary) HOME: small real PNG,
// JPEG, HEIC, GIF and MP4 files in the History folder, written oldest
// first, and an index with realistic recognised text, written before the
// shared index is first used. Shared by the history view's tests, its
// benchmark and its screenshot tool.

#include "History/HistoryIndexFile.h"
#include "History/HistoryManager.h"
#include "Platform/Paths.h"
#include "Formats/ImageUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <vector>

namespace LargeHistory {

inline const char* const kWords[] = {"invoice", "total",  "meeting", "project", "review", "deadline", "budget",
                                     "design",  "report", "server",  "error",   "build",  "release",  "customer",
                                     "order",   "ticket", "summary", "update",  "account", "payment", "schedule"};

// Recognised text: 20 to 120 words in lines of 12, with some numbers.
inline QString sampleText(QRandomGenerator& rng) {
    QString text;
    const int words = 20 + rng.bounded(100);
    for (int i = 0; i < words; ++i) {
        text += QLatin1String(kWords[rng.bounded(int(std::size(kWords)))]);
        text += (i % 12 == 11) ? u'\n' : u' ';
        if (rng.bounded(8) == 0) text += QString::number(2020 + rng.bounded(10)) + u' ';
    }
    return text;
}

// A small picture that differs from one seed to the next.
inline QImage picture(int seed, int w = 160, int h = 100) {
    QImage image(w, h, QImage::Format_RGB32);
    const QColor base = QColor::fromHsv((seed * 47) % 360, 120, 230);
    image.fill(base);
    QPainter p(&image);
    p.fillRect(QRect(8, 8, w / 2, h / 3), base.darker(150));
    p.fillRect(QRect(w / 3, h / 2, w / 2, h / 3), QColor(255, 255, 255, 180));
    for (int i = 0; i < 5; ++i) p.fillRect(QRect(12, h / 2 + i * 7, w / 4, 3), QColor(40, 40, 40));
    return image;
}

inline QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Bytes of one small file of each kind, by extension.
struct Samples {
    QHash<QString, QByteArray> bytes;
};

inline Samples samples() {
    Samples s;
    s.bytes["png"] = encoded(picture(1), "PNG");
    s.bytes["jpg"] = encoded(picture(2), "JPEG");
    if (auto heic = ImageUtils::heicData(picture(3), 0.8)) s.bytes["heic"] = *heic;
    QTemporaryDir dir;
    for (const char* ext : {"gif", "mp4"}) {
        const QString out = dir.filePath(QStringLiteral("s.") + ext);
        QProcess ff;
        ff.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=5", "-t", "0.8",
                            "-pix_fmt", QString(ext) == "mp4" ? "yuv420p" : "rgb8", out});
        ff.waitForFinished(30000);
        QFile f(out);
        if (f.open(QIODevice::ReadOnly)) s.bytes[ext] = f.readAll();
    }
    return s;
}

inline QString nameOf(int i, const QString& ext) {
    return QStringLiteral("Framelux 2026-03-01 at 09.%1.%2").arg(i, 6, 10, QChar('0')).arg(ext);
}

// The extension of capture i: mostly PNG, some of every other kind.
inline QString extensionOf(int i, const Samples& s) {
    static const char* const mix[] = {"png", "png", "png", "jpg", "png", "png", "heic", "png", "gif", "png",
                                      "png", "mp4", "png", "jpg", "png", "png", "png", "png", "png", "png"};
    const QString ext = QLatin1String(mix[i % 20]);
    return s.bytes.contains(ext) ? ext : QStringLiteral("png");
}

// Writes count captures and their index; returns the paths oldest first.
inline QStringList make(int count, quint32 seed = 42) {
    const Samples s = samples();
    QRandomGenerator rng(seed);
    const QString dir = HistoryManager::shared().directory();
    QDir().mkpath(dir);
    std::vector<HistoryRecord> records;
    records.reserve(size_t(count));
    QStringList paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString ext = extensionOf(i, s);
        const QString path = dir + u'/' + nameOf(i, ext);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(s.bytes.value(ext));
        f.close();
        paths << path;
        HistoryRecord r = HistoryRecord::blank(path);
        r.text = sampleText(rng);
        r.app = QStringLiteral("Mail");
        r.window = QStringLiteral("Inbox – %1 messages").arg(i);
        r.width = 160;
        r.height = 100;
        records.push_back(r);
    }
    IndexFile::write(Paths::dataFolder() + "/index.json", records);
    return paths;
}

} // namespace LargeHistory
