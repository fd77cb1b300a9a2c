#pragma once
// Helpers shared by the history tests.

#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "Platform/Paths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QThread>

namespace HistoryTest {

inline QByteArray png(int w = 40, int h = 30) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// A capture placed straight into the History folder (newer than all before it).
inline QString putCapture(const QString& name, const QByteArray& bytes = "x") {
    const QString path = HistoryManager::shared().directory() + "/" + name;
    QThread::msleep(12); // file times tick in steps of a few milliseconds
    writeFile(path, bytes);
    return path;
}

inline QStringList names(const QStringList& paths) {
    QStringList out;
    for (const QString& p : paths) out << QFileInfo(p).fileName();
    return out;
}

inline CaptureContext named(const QString& name) {
    CaptureContext c;
    c.explicitName = name;
    return c;
}

inline QString indexPath() { return Paths::dataFolder() + "/index.json"; }

// Runs a program, returning its exit code (stdout into *out when given).
inline int run(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) return -1;
    if (out) *out = p.readAllStandardOutput();
    if (p.exitCode() != 0) qWarning("%s", p.readAllStandardError().constData());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace HistoryTest
