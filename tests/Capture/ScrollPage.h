#pragma once
// A long page for the scrolling-capture tests: numbered rows that all
// differ (with a run of identical rows in the middle), a sticky header and
// footer, and a scroll bar that is either an overlay knob or a classic
// column. A fake screen shows it scrolled to any position.

#include "Platform/Clock.h"
#include "Platform/ScreenSource.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>

namespace ScrollPage {

struct Style {
    int width = 400;       // pixels across
    int rows = 120;        // numbered rows
    int rowHeight = 20;
    int header = 24;
    int footer = 16;
    int view = 300;        // content lines visible between header and footer
    bool classicBar = false;
    bool knob = false;     // an overlay knob over the content's right edge
    qint64 fadeMs = 2000;  // the knob fades this long after a scroll
    bool sideways = false; // the page scrolls left to right (rows become columns)
    bool terminal = false; // short numbered lines of text on white, like a terminal's
    // Lines of text that differ only in their numbers ("row 001 of the long
    // page"), as logs, tables and numbered lists look.
    bool list = false;
    int period = 0; // the list's numbers repeat after this many rows (0: never)
    // Content this much wider than the view, moved by sideways wheel clicks
    // while the page scrolls down (a table wider than its window).
    int wideBy = 0;
    int firstNumber = 1;
    int contentWidth() const { return classicBar ? width - 14 : width; }
    int pageLength() const { return rows * rowHeight; }
    int frameLength() const { return header + view + footer; }
};

// The content of the whole page (without header, footer or bar).
inline QImage content(const Style& s) {
    QImage page(s.contentWidth() + s.wideBy, s.pageLength(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&page);
    if (s.list) {
        page.fill(Qt::white);
        QFont mono(QStringLiteral("DejaVu Sans Mono"));
        mono.setPixelSize(14);
        p.setFont(mono);
        p.setPen(Qt::black);
        // Across a wide page the same words again: what a sideways click
        // brings in looks like what it moves out.
        for (int i = 0; i < s.rows; ++i)
            for (int x = 8; x < page.width(); x += 260)
                p.drawText(QRect(x, i * s.rowHeight, page.width(), s.rowHeight), Qt::AlignVCenter,
                           QStringLiteral("row %1 of the long page").arg(s.firstNumber + (s.period > 0 ? i % s.period : i), 3, 10, QChar('0')));
        return page;
    }
    if (s.terminal) {
        page.fill(Qt::white);
        QFont mono(QStringLiteral("DejaVu Sans Mono"));
        mono.setPixelSize(13);
        p.setFont(mono);
        p.setPen(Qt::black);
        for (int i = 0; i < s.rows; ++i)
            p.drawText(QRect(2, i * s.rowHeight, s.contentWidth(), s.rowHeight), Qt::AlignVCenter,
                       QString::number(s.firstNumber + i));
        return page;
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    p.setFont(font);
    for (int i = 0; i < s.rows; ++i) {
        const bool repeated = i >= 50 && i < 58; // identical rows
        const int key = repeated ? 50 : i;
        const QRect row(0, i * s.rowHeight, s.contentWidth(), s.rowHeight);
        p.fillRect(row, QColor::fromHsv((key * 37) % 360, 40 + (key * 13) % 60, 235));
        p.fillRect(QRect(120 + (key * 23) % 200, row.y() + 4, 30, s.rowHeight - 8),
                   QColor::fromHsv((key * 71) % 360, 160, 140));
        p.setPen(Qt::black);
        p.drawText(row.adjusted(6, 0, 0, 0), Qt::AlignVCenter, repeated ? QStringLiteral("Same line")
                                                                        : QStringLiteral("Line %1").arg(i + 1, 4, 10, QChar('0')));
    }
    return page;
}

// The view at scroll position pos (content lines hidden above) and, on a
// wide page, sideways position across; knob drawn when shown.
inline QImage frame(const Style& s, const QImage& page, int pos, bool knobShown, int across = 0) {
    QImage f(s.width, s.frameLength(), QImage::Format_ARGB32_Premultiplied);
    f.fill(QColor(250, 250, 250));
    QPainter p(&f);
    p.setPen(Qt::white);
    if (s.header > 0) {
        p.fillRect(QRect(0, 0, s.width, s.header), QColor(30, 40, 120));
        p.drawText(QRect(6, 0, s.width, s.header), Qt::AlignVCenter, QStringLiteral("Header"));
    }
    p.drawImage(QPoint(0, s.header), page, QRect(across, pos, s.contentWidth(), s.view));
    // A terminal's "footer" is what lies below its window: a plain dark band.
    p.fillRect(QRect(0, s.header + s.view, s.width, s.footer), s.terminal ? QColor(0, 0, 0) : QColor(60, 60, 60));
    if (!s.terminal)
        p.drawText(QRect(6, s.header + s.view, s.width, s.footer), Qt::AlignVCenter, QStringLiteral("Footer"));
    const int range = std::max(1, s.pageLength() - s.view);
    const int knobLength = std::max(20, s.view * s.view / s.pageLength());
    const int knobAt = s.header + (s.view - knobLength) * pos / range;
    if (s.classicBar) {
        p.fillRect(QRect(s.width - 14, s.header, 1, s.view), QColor(200, 200, 200));
        p.fillRect(QRect(s.width - 13, s.header, 13, s.view), QColor(230, 230, 230));
        p.fillRect(QRect(s.width - 11, knobAt, 8, knobLength), QColor(150, 150, 150));
    } else if (s.knob && knobShown) {
        p.fillRect(QRect(s.width - 9, knobAt, 6, knobLength), QColor(70, 70, 70));
    }
    p.end();
    if (s.sideways) return f.transformed(QTransform().rotate(-90)).mirrored(false, true);
    return f;
}

// What a perfect capture of the whole page gives.
inline QImage dump(const Style& s) {
    Style full = s;
    full.view = s.pageLength();
    full.knob = false;
    QImage f = frame(full, content(s), 0, false);
    return f;
}

// A display showing the view at `origin`; wheel clicks move it.
class Screen final : public ScreenSource {
public:
    Style style;
    QImage page;
    DisplayInfo display;
    QPoint origin{40, 30};
    int pxPerClick = 47;
    int position = 0;
    qint64 lastScrollMs = -100000;
    int scrolls = 0;
    int across = 0;                               // sideways position of a wide page
    int driftPerClick = 0;                        // lines across each click moves a wide page too,
    int driftFrom = 1;                            // from this scroll on
    std::function<int(int step, int moved)> jump; // extra lines for a step
    int failFromGrab = -1;                        // grabs from this index on throw
    int grabsMade = 0;

    explicit Screen(Style s) : style(s), page(content(s)) {
        display.id = 7;
        display.name = QStringLiteral("fake");
        // 800 x 600, or larger where the view would not fit.
        const QRectF view = viewRect();
        display.frame = QRectF(0, 0, std::max(800.0, view.right() + 40), std::max(600.0, view.bottom() + 30));
        display.visibleFrame = display.frame;
        display.primary = true;
    }

    QRectF viewRect() const {
        const QSize size = style.sideways ? QSize(style.frameLength(), style.width) : QSize(style.width, style.frameLength());
        return QRectF(origin, size);
    }

    void scroll(int clicks, bool sideways) {
        if (sideways != style.sideways) return;
        ++scrolls;
        int moved = clicks * pxPerClick;
        if (jump) moved += jump(scrolls, moved);
        position = std::clamp(position + moved, 0, std::max(0, style.pageLength() - style.view));
        if (scrolls >= driftFrom) across = std::clamp(across + clicks * driftPerClick, 0, style.wideBy);
        lastScrollMs = Clock::current().monotonicMs();
    }

    std::vector<DisplayInfo> displays() override { return {display}; }
    QCoro::Task<QImage> grabArea(DisplayInfo, QRectF area, bool, QList<quint32>) override {
        if (failFromGrab >= 0 && grabsMade++ >= failFromGrab)
            throw AppError(QStringLiteral("test"), 1, QStringLiteral("The screen could not be read"));
        QImage image(display.frame.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(90, 120, 90));
        QPainter p(&image);
        const bool shown = Clock::current().monotonicMs() - lastScrollMs < style.fadeMs;
        p.drawImage(origin, frame(style, page, position, shown, across));
        p.end();
        co_return image.copy(area.translated(-display.frame.topLeft()).toAlignedRect());
    }
    QCoro::Task<QImage> grabWindow(quint32, QList<quint32>) override { co_return QImage(); }
    std::optional<QImage> desktopPicture(const DisplayInfo&) override { return std::nullopt; }
    QCoro::Task<> uncover(quint32, int) override { co_return; }
};

} // namespace ScrollPage
