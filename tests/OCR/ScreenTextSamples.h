#pragma once
// Screen-like text rendered with QPainter, for the text recognition tests and
// the recognition benchmark: UI lines in common fonts and sizes, dark on light
// and light on dark, at 1x and 2x, with the pixel rectangle of every line.

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <ostream>
#include <vector>

namespace ScreenTextSamples {

struct Sample {
    QString name;
    QImage image;
    QStringList lines;
    std::vector<QRectF> lineRects;   // image pixels, tight around the ink
};

struct Style {
    QString family = QStringLiteral("DejaVu Sans");
    int pixelSize = 13;   // logical pixels, as a UI sets it
    double scale = 1;     // device pixels per logical pixel
    bool dark = false;    // light text on a dark background
};

inline QStringList uiLines() {
    return {
        QStringLiteral("Save changes before closing?"),
        QStringLiteral("Downloads: 24 items, 3.2 GB available"),
        QStringLiteral("Last modified 12 March 2024 at 14:05"),
        QStringLiteral("Sign in to continue"),
        QStringLiteral("Total: $1,249.00 (incl. VAT 19%)"),
        QStringLiteral("Settings > Network > Wi-Fi"),
        QStringLiteral("https://example.com/docs/getting-started"),
        QStringLiteral("Error 404: page not found"),
        QStringLiteral("Show hidden files in the sidebar"),
        QStringLiteral("Quick brown foxes jump over lazy dogs"),
    };
}

inline void PrintTo(const Style& s, std::ostream* os) {
    *os << s.family.toStdString() << ' ' << s.pixelSize << "px " << s.scale << "x " << (s.dark ? "dark" : "light");
}

// Lines one under another with UI spacing, starting at a margin.
inline Sample render(const QStringList& lines, const Style& style, const QString& name = {}) {
    QFont font(style.family);
    font.setPixelSize(qRound(style.pixelSize * style.scale));
    font.setHintingPreference(QFont::PreferFullHinting);
    const QFontMetricsF metrics(font);
    const double margin = 16 * style.scale;
    const double advance = std::ceil(metrics.height() * 1.9);
    double width = 0;
    for (const auto& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    Sample sample;
    sample.name = name;
    sample.lines = lines;
    sample.image = QImage(int(width + 2 * margin), int(2 * margin + advance * lines.size()), QImage::Format_ARGB32_Premultiplied);
    sample.image.fill(style.dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xfb, 0xfb, 0xfd));
    QPainter p(&sample.image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(style.dark ? QColor(0xe6, 0xe6, 0xe6) : QColor(0x1d, 0x1d, 0x1f));
    for (int i = 0; i < lines.size(); ++i) {
        const QPointF baseline(margin, margin + advance * i + metrics.ascent());
        p.drawText(baseline, lines[i]);
        sample.lineRects.push_back(metrics.tightBoundingRect(lines[i]).translated(baseline));
    }
    return sample;
}

// A 1920 × 1080 desktop-like screenshot: a dark sidebar, a light document with
// paragraphs, a toolbar and a status bar. Returns its words in no set order.
inline Sample desktop() {
    Sample sample;
    sample.name = QStringLiteral("desktop 1920x1080");
    sample.image = QImage(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    sample.image.fill(QColor(0xec, 0xec, 0xee));
    QPainter p(&sample.image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    p.setFont(font);
    // Sidebar.
    p.fillRect(0, 28, 260, 1052, QColor(0x2b, 0x2b, 0x2e));
    p.setPen(QColor(0xdd, 0xdd, 0xdd));
    const QStringList side = {"Favourites", "Recents", "Applications", "Desktop", "Documents", "Downloads",
                              "Pictures", "Music", "Projects", "Shared", "Network", "Trash"};
    for (int i = 0; i < side.size(); ++i) {
        p.drawText(28, 70 + i * 28, side[i]);
        sample.lines << side[i];
    }
    // Menu bar and toolbar.
    p.fillRect(0, 0, 1920, 28, QColor(0xf6, 0xf6, 0xf6));
    p.setPen(QColor(0x10, 0x10, 0x10));
    const QStringList menu = {"File", "Edit", "View", "Insert", "Format", "Tools", "Window", "Help"};
    for (int i = 0; i < menu.size(); ++i) {
        p.drawText(20 + i * 80, 19, menu[i]);
        sample.lines << menu[i];
    }
    // Document.
    p.fillRect(300, 60, 1300, 960, Qt::white);
    const QStringList paragraph = uiLines();
    for (int block = 0; block < 4; ++block) {
        for (int i = 0; i < paragraph.size(); ++i) {
            p.drawText(340 + (block % 2) * 640, 110 + (block / 2) * 440 + i * 36, paragraph[i]);
            sample.lines << paragraph[i];
        }
    }
    // Status bar.
    p.fillRect(0, 1052, 1920, 28, QColor(0x33, 0x66, 0xcc));
    p.setPen(Qt::white);
    p.drawText(20, 1071, QStringLiteral("Ready: 1,024 words, page 3 of 12"));
    sample.lines << QStringLiteral("Ready: 1,024 words, page 3 of 12");
    return sample;
}

} // namespace ScreenTextSamples
