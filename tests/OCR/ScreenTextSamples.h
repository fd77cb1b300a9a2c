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

// What terminals, logs and editors show: rows with runs of spaces between
// their fields, underscores and punctuation.
inline QStringList listingLines() {
    return {
        QStringLiteral("total 48"),
        QStringLiteral("drwxr-xr-x  5 root  root   4096 Jan 12  2023 ."),
        QStringLiteral("-rw-r--r--  1 root  root    220 Jan 12  2023 .bash_logout"),
        QStringLiteral("drwxr-xr-x  3 alice staff  4096 Mar  3 09:14 build_output"),
        QStringLiteral("-rwxr-xr-x  1 alice staff 18232 Mar  3 09:15 run_tests.sh"),
        QStringLiteral("lrwxrwxrwx  1 root  root     11 Jan 12  2023 lib -> usr/lib"),
    };
}

inline QStringList logLines() {
    return {
        QStringLiteral("2024-03-12 14:05:01 INFO  server_main: listening on 0.0.0.0:8080"),
        QStringLiteral("2024-03-12 14:05:02 WARN  db_pool: read_timeout_ms=500 exceeded (612 ms)"),
        QStringLiteral("2024-03-12 14:05:02 ERROR http_client: request_id=7f3a failed: connection reset"),
        QStringLiteral("2024-03-12 14:05:03 INFO  cache_warmup: loaded 1,024 entries in 87 ms"),
        QStringLiteral("2024-03-12 14:05:05 INFO  worker[3]: job_queue depth=12 max_depth=64"),
    };
}

inline QStringList codeLines() {
    return {
        QStringLiteral("def parse_config(file_path, read_timeout_ms=500):"),
        QStringLiteral("    \"\"\"Read the settings file and return a dict.\"\"\""),
        QStringLiteral("    with open(file_path) as config_file:"),
        QStringLiteral("        raw_data = json.load(config_file)"),
        QStringLiteral("    max_retries  = raw_data.get(\"max_retries\", 3)"),
        QStringLiteral("    base_url     = raw_data[\"base_url\"]"),
        QStringLiteral("    return {\"url\": base_url, \"retries\": max_retries}"),
    };
}

inline QStringList shellLines() {
    return {
        QStringLiteral("$ git status --short"),
        QStringLiteral(" M src/text_engine.cpp"),
        QStringLiteral("?? notes/todo_list.md"),
        QStringLiteral("$ grep -n TODO src/*.cpp | wc -l"),
        QStringLiteral("17"),
        QStringLiteral("$ make -j4 all_targets && echo done"),
    };
}

// Code and prose together: a comment block above code, as in a README or a
// code review.
inline QStringList mixedLines() {
    return {
        QStringLiteral("The retry loop below gives up after max_retries attempts."),
        QStringLiteral("Each attempt waits twice as long as the one before it."),
        QStringLiteral("for attempt in range(max_retries):"),
        QStringLiteral("    delay_ms = base_delay_ms * 2 ** attempt"),
        QStringLiteral("    if send_request(payload, timeout=delay_ms):"),
        QStringLiteral("        break"),
    };
}

// Rows of a monospaced font as a terminal draws them: one cell per
// character, rows a little taller than the font, spaces kept. The expected
// lines have their runs of spaces made one, as a reader copies them.
inline Sample renderTerminal(const QStringList& rows, int pixelSize, bool dark, const QString& name = {}) {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(pixelSize);
    font.setHintingPreference(QFont::PreferFullHinting);
    const QFontMetricsF metrics(font);
    const double cell = metrics.horizontalAdvance(QLatin1Char('M'));
    const double rowHeight = std::ceil(metrics.height());
    int columns = 0;
    for (const auto& row : rows) columns = std::max(columns, int(row.size()));
    Sample sample;
    sample.name = name;
    sample.image = QImage(int(cell * (columns + 2)), int(rowHeight * (rows.size() + 1)), QImage::Format_RGB32);
    sample.image.fill(dark ? QColor(0x10, 0x10, 0x10) : Qt::white);
    QPainter p(&sample.image);
    p.setFont(font);
    p.setPen(dark ? QColor(0xe5, 0xe5, 0xe5) : Qt::black);
    for (int i = 0; i < rows.size(); ++i) {
        const QPointF baseline(cell, rowHeight * (i + 0.5) + metrics.ascent());
        p.drawText(baseline, rows[i]);
        sample.lines << rows[i].simplified();
        sample.lineRects.push_back(metrics.tightBoundingRect(rows[i]).translated(baseline));
    }
    return sample;
}

// A 1920 x 1080 page dense with text: 13 px prose filling two wide columns,
// line after line, as an article or a long document shows it.
inline Sample densePage() {
    const QStringList words = QStringLiteral(
        "the quarterly report shows revenue growth across all regions while operating costs remained stable "
        "customers in the northern markets renewed their contracts at higher rates than last year and the "
        "support team resolved most tickets within one business day new features shipped on schedule with "
        "fewer defects than the previous release and the migration to the new storage service finished early")
                                  .split(QLatin1Char(' '));
    Sample sample;
    sample.name = QStringLiteral("dense page 1920x1080");
    sample.image = QImage(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    sample.image.fill(Qt::white);
    QPainter p(&sample.image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(QColor(0x20, 0x20, 0x20));
    const QFontMetricsF metrics(font);
    int w = 0;
    for (int column = 0; column < 2; ++column) {
        for (double y = 30; y < 1060; y += 19) {
            QString line;
            while (metrics.horizontalAdvance(line + words[w % words.size()]) < 860) line += words[w++ % words.size()] + u' ';
            line = line.trimmed();
            p.drawText(QPointF(40 + column * 960, y), line);
            sample.lines << line;
        }
    }
    return sample;
}

} // namespace ScreenTextSamples
