#include "Editor/PopoverControls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// --- popover ------------------------------------------------------------------

ToolbarPopover::ToolbarPopover(int width, QWidget* parent) : QFrame(parent, Qt::Popup) {
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(width);
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(16, 16, 16, 16);
    m_rows->setSpacing(12);
    m_rows->setAlignment(Qt::AlignTop | Qt::AlignLeft);
}

QLabel* ToolbarPopover::addTitle(const QString& text) {
    auto* label = new QLabel(text, this);
    label->setFont(PopoverStyle::font(13, true));
    m_rows->addWidget(label);
    return label;
}

QLabel* ToolbarPopover::addCaption(const QString& text) {
    auto* label = new QLabel(text, this);
    label->setFont(PopoverStyle::font(11));
    label->setWordWrap(true);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, PopoverStyle::secondary(this));
    label->setPalette(p);
    m_rows->addWidget(label);
    return label;
}

void ToolbarPopover::present(QWidget* anchor) {
    m_anchor = anchor;
    aboutToPresent();
    fitHeight();
    if (anchor) {
        const QRect a(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        QPoint at(a.center().x() - width() / 2, a.bottom() + 4);
        if (QScreen* screen = anchor->screen()) {
            const QRect room = screen->availableGeometry();
            if (at.y() + height() > room.bottom()) at.setY(a.top() - 4 - height());
            at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
            at.setY(std::max(at.y(), room.top()));
        }
        move(at);
    }
    show();
    raise();
}

void ToolbarPopover::fitHeight() {
    // Wrapped captions need the height they take at the fixed width.
    m_rows->activate();
    const int h = m_rows->hasHeightForWidth() ? m_rows->totalHeightForWidth(width()) : sizeHint().height();
    resize(width(), std::max(h, m_rows->totalMinimumSize().height()));
}

void ToolbarPopover::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    emit presentedChanged(true);
}

void ToolbarPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit presentedChanged(false);
}

// --- numbers -----------------------------------------------------------------------

NumberField::NumberField(Kind kind, double value, QWidget* parent)
    : QLineEdit(parent), m_kind(kind), m_value(value) {
    setText(format(value));
    connect(this, &QLineEdit::textEdited, this, &NumberField::takeText);
    connect(this, &QLineEdit::editingFinished, this, [this] { setText(format(m_value)); });
}

QString NumberField::format(double value) const {
    const QLocale locale;
    if (m_kind == Kind::integer) {
        // Integers beyond 64 bits are shown as a plain number.
        if (std::abs(value) < 9.2e18) return locale.toString(qint64(value));
        return locale.toString(value, 'f', 0);
    }
    return locale.toString(value, 'g', QLocale::FloatingPointShortest);
}

void NumberField::setValue(double value) {
    m_value = value;
    setText(format(value));
}

void NumberField::takeText(const QString& text) {
    const QLocale locale;
    bool ok = false;
    double v = 0;
    if (m_kind == Kind::integer) {
        const qint64 n = locale.toLongLong(text.trimmed(), &ok);
        v = double(n);
    } else {
        v = locale.toDouble(text.trimmed(), &ok);
        ok = ok && std::isfinite(v);
    }
    if (!ok || v == m_value) return;
    m_value = v;
    emit valueChanged(v);
}

// --- style ----------------------------------------------------------------------------

namespace PopoverStyle {

void makeProminent(QPushButton* button) {
    QPalette p = button->palette();
    const QColor accent = p.color(QPalette::Active, QPalette::Highlight);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Button, accent);
        p.setColor(g, QPalette::ButtonText, p.color(QPalette::Active, QPalette::HighlightedText));
    }
    button->setPalette(p);
    button->setAutoDefault(false);
    QFont f = button->font();
    f.setWeight(QFont::DemiBold);
    button->setFont(f);
}

QColor secondary(const QWidget* widget) {
    QColor c = widget->palette().color(QPalette::WindowText);
    c.setAlphaF(0.55f);
    return c;
}

QFont font(double size, bool bold) {
    QFont f = QApplication::font();
    // The sizes are those of a 72-dpi point: pixels here.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    if (bold) f.setWeight(QFont::DemiBold);
    return f;
}

} // namespace PopoverStyle
