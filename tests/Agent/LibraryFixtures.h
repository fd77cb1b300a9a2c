#pragma once
// Inputs of the library tool tests, made at test time: text rendered into
// images, ffmpeg movies and GIFs, and project documents written by
// Python's plistlib the way the editor writes them.

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace LibraryFixtures {

inline bool run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool ffmpeg(const QStringList& args) { return run("ffmpeg", QStringList{"-y", "-loglevel", "error"} + args); }

// Black text (lines split at '\n') on white, left-aligned and centred in height.
inline QImage textImage(const QString& text, QSize size = {1000, 160}, int pixelSize = 48) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(pixelSize);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(QPoint(20, 0), size), Qt::AlignVCenter | Qt::AlignLeft, text);
    return image;
}

// A project document as the editor writes it, by Python's plistlib: a
// 200x100 base image, an arrow, a counter and a text annotation.
inline bool writeProject(const QString& path, bool withAnnotations) {
    const QString script = R"PY(
import plistlib, sys, datetime, struct, zlib
def png(w, h):
    raw = b''.join(b'\x00' + b'\xff\xff\xff' * w for _ in range(h))
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
red = {'r': 1.0, 'g': 0.0, 'b': 0.0, 'a': 1.0}
notes = [
    {'tool': 'arrow', 'p1': [10.0, 20.0], 'p2': [110.0, 70.0], 'color': red, 'lineWidth': 4.0, 'number': 1, 'text': ''},
    {'tool': 'counter', 'p1': [50.0, 50.0], 'p2': [50.0, 50.0], 'number': 3, 'color': {'r': 0.0, 'g': 0.0, 'b': 1.0, 'a': 0.5}},
    {'tool': 'text', 'p1': [5.0, 5.0], 'p2': [5.0, 5.0], 'text': 'Look here', 'number': 1},
] if sys.argv[2] == '1' else []
doc = {'version': 1, 'app': 'Framelux', 'savedAt': datetime.datetime(2026, 1, 2, 3, 4, 5), 'imagePNG': png(200, 100),
       'scale': 1.0, 'annotations': notes, 'padding': 48.0, 'cornerRadius': 12.0, 'background': 'ocean',
       'nextCounter': 4, 'nextStep': 1, 'isWindowCapture': True, 'windowShadow': True}
open(sys.argv[1], 'wb').write(plistlib.dumps(doc, fmt=plistlib.FMT_BINARY))
)PY";
    return run("python3", {"-c", script, path, withAnnotations ? "1" : "0"});
}

// A PDF of one text line per page, written by Qt.
inline void writeTextPdf(const QString& path, const QStringList& pages) {
    QPdfWriter writer(path);
    writer.setResolution(72);
    QPainter p(&writer);
    QFont font("DejaVu Sans");
    font.setPixelSize(28);
    p.setFont(font);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0) writer.newPage();
        p.drawText(QPointF(40, 80), pages[i]);
    }
}

} // namespace LibraryFixtures
