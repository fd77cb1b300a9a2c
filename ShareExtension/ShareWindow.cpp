#include "ShareWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

QString ShareWindow::openingText() { return QStringLiteral("Opening in Framelux\u2026"); }

ShareWindow::ShareWindow(const QString& text) : m_text(text) {
    setTitle(QStringLiteral("Framelux"));
    const QSize size(300, 88);
    resize(size);
    setMinimumSize(size);
    setMaximumSize(size);
}

void ShareWindow::setText(const QString& text) {
    m_text = text;
    update();
}

void ShareWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette palette = QGuiApplication::palette();
    p.fillRect(QRect(QPoint(0, 0), size()), palette.color(QPalette::Window));
    QFont font = QGuiApplication::font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    p.setFont(font);
    p.setPen(palette.color(QPalette::WindowText));
    // The line's frame: 20 in from the sides, 34 from the bottom, 20 high.
    const QRect line(20, height() - 34 - 20, width() - 40, 20);
    const QString shown = p.fontMetrics().elidedText(m_text, Qt::ElideRight, line.width());
    p.drawText(line, Qt::AlignCenter, shown);
}
