#include "Main/Pages/Support/SupportWidgets.h"

#include "Main/Brand.h"
#include "Main/Motion.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QTextBoundaryFinder>

SendButton::SendButton(const QString& text, QList<QColor> colors, QWidget* parent)
    : GlowButton(text, std::move(colors), parent) {
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_dim = new QGraphicsOpacityEffect(this);
    m_dim->setOpacity(0.5);
    m_dim->setEnabled(false);
    setGraphicsEffect(m_dim);
}

void SendButton::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    ticker()->restart();
    update();
}

void SendButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) m_dim->setEnabled(!isEnabled());
    GlowButton::changeEvent(event);
}

void SendButton::paintEvent(QPaintEvent* event) {
    GlowButton::paintEvent(event);
    if (!m_busy) return;
    // A small arc turning once a second, left of the text.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = capsuleRect();
    const double textWidth = QFontMetricsF(font()).horizontalAdvance(text());
    const double side = 12;
    const QRectF spin(r.center().x() - textWidth / 2 - 8 - side, r.center().y() - side / 2, side, side);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    const int start = int(std::fmod(animationSeconds(), 1.0) * -360 * 16);
    p.drawArc(spin, start, 270 * 16);
}

IdeaStatus IdeaStatus::of(const QString& status) {
    if (status == QLatin1String("pending")) return {QStringLiteral("Waiting for review"), Brand::amber(), false};
    if (status == QLatin1String("approved")) return {std::nullopt, QColor(), true};
    if (status == QLatin1String("planned")) return {QStringLiteral("Planned"), Brand::violet(), true};
    if (status == QLatin1String("done")) return {QStringLiteral("Done"), Brand::mint(), false};
    return {std::nullopt, QColor(), false};
}

int graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

QString trimSpacesAndTabs(const QString& text) {
    qsizetype from = 0, to = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(text[from])) ++from;
    while (to > from && blank(text[to - 1])) --to;
    return text.mid(from, to - from);
}
