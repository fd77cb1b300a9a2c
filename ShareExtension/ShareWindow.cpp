#include "ShareWindow.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QStringList>
#include <algorithm>

namespace {

constexpr int kMinWidth = 300, kMaxWidth = 480, kMinHeight = 88;
constexpr int kSide = 20, kTop = 24, kBottom = 24, kGap = 6;

QFont lineFont(bool headline) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(headline ? 13 : 12);
    font.setWeight(headline ? QFont::DemiBold : QFont::Normal);
    return font;
}

// The room below line i of count: more under the headline than between files.
int spaceBelow(int i, int count) {
    if (i == count - 1) return 0;
    return i == 0 ? 2 * kGap : kGap;
}

} // namespace

QString ShareWindow::openingText() { return QStringLiteral("Opening in Framelux\u2026"); }

ShareWindow::ShareWindow(const QString& text) : m_text(text) {
    setTitle(QStringLiteral("Framelux"));
    fit();
}

void ShareWindow::setText(const QString& text) {
    m_text = text;
    fit();
    update();
}

// As wide as the longest line needs (within limits), as tall as the lines.
void ShareWindow::fit() {
    const QStringList lines = m_text.split(u'\n');
    int width = kMinWidth, height = kTop + kBottom;
    for (int i = 0; i < lines.size(); ++i) {
        const QFontMetrics m(lineFont(i == 0));
        width = std::max(width, m.horizontalAdvance(lines[i]) + 2 * kSide + 2);
        height += m.height() + spaceBelow(i, int(lines.size()));
    }
    const QSize size(std::min(width, kMaxWidth), std::max(height, kMinHeight));
    setMinimumSize(size);
    setMaximumSize(size);
    resize(size);
}

void ShareWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette palette = QGuiApplication::palette();
    p.fillRect(QRect(QPoint(0, 0), size()), palette.color(QPalette::Window));
    p.setPen(palette.color(QPalette::WindowText));
    const QStringList lines = m_text.split(u'\n');
    int total = 0;
    for (int i = 0; i < lines.size(); ++i)
        total += QFontMetrics(lineFont(i == 0)).height() + spaceBelow(i, int(lines.size()));
    int y = std::max(kTop, (height() - total) / 2);
    for (int i = 0; i < lines.size(); ++i) {
        p.setFont(lineFont(i == 0));
        const QFontMetrics m = p.fontMetrics();
        const QRect line(kSide, y, width() - 2 * kSide, m.height());
        // One line alone is centred; the file lines under a headline start at the left.
        const int align = lines.size() == 1 ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
        p.drawText(line, align, m.elidedText(lines[i], Qt::ElideMiddle, line.width()));
        y += m.height() + spaceBelow(i, int(lines.size()));
    }
}
