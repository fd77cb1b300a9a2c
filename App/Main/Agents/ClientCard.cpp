#include "Main/Agents/ClientCard.h"

#include "Main/Brand.h"
#include "Main/Motion.h"
#include "Main/Settings/SettingControls.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"
#include "Platform/SystemSymbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
QColor gray() { return QColor(142, 142, 147); }

// The blue Connect button, with a small white spinner before its text
// while its connect runs. The capsule and glow are the theme's; the label
// is drawn here so the spinner can stand beside it.
class ConnectButton : public GlowButton {
public:
    static constexpr double spinnerSide = 12; // the mini control size
    ConnectButton(QString label, QWidget* parent)
        : GlowButton(QString(), {Brand::blue(), Brand::sky()}, parent), m_label(std::move(label)) {
        setAccessibleName(m_label);
    }
    const QString& label() const { return m_label; }
    bool isSpinning() const { return m_spinning; }
    void setSpinning(bool spinning) {
        if (m_spinning == spinning) return;
        m_spinning = spinning;
        updateGeometry();
        update();
        ticker()->restart();
    }
    QSize sizeHint() const override {
        return GlowButton::sizeHint() + QSize(int(std::ceil(labelWidth() + (m_spinning ? spinnerSide + 6 : 0))), 0);
    }

protected:
    bool isAnimating() const override { return GlowButton::isAnimating() || m_spinning; }
    void paintEvent(QPaintEvent* event) override {
        GlowButton::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        applyPressScale(p);
        const QRectF r = capsuleRect();
        const QFontMetricsF fm(font());
        const double spinner = m_spinning ? spinnerSide + 6 : 0;
        const double left = r.center().x() - (spinner + labelWidth()) / 2;
        if (m_spinning) {
            // A three-quarter ring turning once a second.
            const QRectF ring(left + 1, r.center().y() - spinnerSide / 2 + 1, spinnerSide - 2, spinnerSide - 2);
            const double turn = std::fmod(animationSeconds(), 1.0);
            p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(ring, int(-turn * 360 * 16), 270 * 16);
        }
        p.setFont(font());
        p.setPen(Qt::white);
        p.drawText(QPointF(left + spinner, r.center().y() - fm.height() / 2 + fm.ascent()), m_label);
    }

private:
    double labelWidth() const { return QFontMetricsF(font()).horizontalAdvance(m_label); }
    QString m_label;
    bool m_spinning = false;
};
} // namespace

// The outcome of the last connect or disconnect: a symbol and the text. It
// comes in from the edge above it while fading in, and leaves the same way,
// on the default spring; its room in the card opens and shuts with it.
// While it moves, a picture of its content moves in its place.
class NoteRow : public QWidget {
public:
    explicit NoteRow(QWidget* parent) : QWidget(parent), m_presence(Springs::standard) {
        m_content = new QWidget(this);
        m_ticker = new FrameTicker(this, [this] { return m_presence.isMoving(); }, [this] { frame(); });
        hide();
    }
    QWidget* content() const { return m_content; }
    bool isMoving() const { return m_presence.isMoving(); }
    double presence() const { return m_presence.value(); }

    // Shown (its content already set) or gone, moving when animate.
    void setShown(bool shown, bool animate, int width) {
        animate = animate && parentWidget()->isVisible();
        if (shown) {
            resize(width, height());
            m_content->setGeometry(0, 0, width, fullHeight(width));
            show();
            if (animate && m_presence.target() < 1) {
                m_content->show();
                m_picture = m_content->grab();
                m_content->hide();
                m_presence.setTarget(1);
            } else if (!animate) {
                m_presence.jumpTo(1);
            }
        } else if (isVisible() && animate) {
            if (m_content->isVisible()) m_picture = m_content->grab();
            m_content->hide();
            m_presence.setTarget(0);
        } else {
            m_presence.jumpTo(0);
        }
        m_ticker->restart();
        frame();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        return int(std::round(std::clamp(m_presence.value(), 0.0, 1.0) * fullHeight(width)));
    }
    QSize sizeHint() const override { return {m_content->sizeHint().width(), heightForWidth(width())}; }
    QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        m_content->setGeometry(0, 0, width(), fullHeight(width()));
    }
    void paintEvent(QPaintEvent*) override {
        if (m_picture.isNull()) return;
        QPainter p(this);
        const double v = std::clamp(m_presence.value(), 0.0, 1.0);
        p.setOpacity(v);
        p.drawPixmap(QPointF(0, -(1 - v) * m_picture.deviceIndependentSize().height()), m_picture);
    }

private:
    int fullHeight(int width) const { return m_content->layout()->totalHeightForWidth(width); }
    void frame() {
        if (!m_presence.isMoving()) {
            m_picture = QPixmap();
            if (m_presence.target() > 0.5) m_content->show();
            else hide();
        }
        updateGeometry();
        update();
    }
    QWidget* m_content;
    QPixmap m_picture;
    SpringValue m_presence;
    FrameTicker* m_ticker;
};

ClientCard::ClientCard(AgentClient client, QWidget* parent) : QWidget(parent), m_client(client) {
    setAttribute(Qt::WA_Hover);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(12);

    auto* header = new QHBoxLayout;
    const QColor tint = AgentClients::tint(client);
    header->addWidget(iconTile(AgentClients::symbol(client), {tint, Brand::withOpacity(tint, 0.7)}, 40, 0.46 * 40), 0,
                      Qt::AlignTop);
    header->addStretch(1);
    m_pill = new StatusPill(pillText(m_status), gray(), false, this);
    header->addWidget(m_pill, 0, Qt::AlignTop);
    m_column->addLayout(header);

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(new ThemeText(AgentClients::title(client), Brand::uiFont(15, QFont::Bold), ThemeText::Tone::primary, this));
    names->addWidget(new ThemeText(AgentClients::detail(client), Brand::uiFont(11.5), ThemeText::Tone::secondary, this));
    m_column->addLayout(names);

    m_noteRow = new NoteRow(this);
    auto* noteLayout = new QHBoxLayout(m_noteRow->content());
    noteLayout->setContentsMargins(0, 0, 0, 0);
    noteLayout->setSpacing(6);
    m_noteIcon = new QLabel(m_noteRow->content());
    m_noteIcon->setFixedSize(13, 13);
    noteLayout->addWidget(m_noteIcon, 0, Qt::AlignTop);
    m_noteText = new ThemeText({}, Brand::uiFont(11), ThemeText::Tone::secondary, m_noteRow->content());
    m_noteText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_noteText->setCursor(Qt::IBeamCursor);
    noteLayout->addWidget(m_noteText, 1);
    m_column->addWidget(m_noteRow);

    m_buttonRow = new QWidget(this);
    auto* buttons = new QHBoxLayout(m_buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    m_column->addWidget(m_buttonRow);
    m_column->addStretch(1);

    HoverLift::install(this, 1.015);
    rebuildButton();
}

QString ClientCard::pillText(Status status) {
    switch (status) {
    case Status::connected: return QStringLiteral("Connected");
    case Status::notConnected: return QStringLiteral("Not connected");
    case Status::outdated: return QStringLiteral("Needs update");
    case Status::notInstalled: return QStringLiteral("Not installed");
    }
    return {};
}

QString ClientCard::buttonText(Status status) {
    switch (status) {
    case Status::connected: return QStringLiteral("Disconnect");
    case Status::notConnected: return QStringLiteral("Connect");
    case Status::outdated: return QStringLiteral("Update");
    case Status::notInstalled: return QStringLiteral("Connect anyway");
    }
    return {};
}

bool ClientCard::isSpinning() const {
    const auto* connect = dynamic_cast<const ConnectButton*>(m_button);
    return connect && connect->isSpinning();
}

QString ClientCard::buttonLabel() const {
    if (const auto* connect = dynamic_cast<const ConnectButton*>(m_button)) return connect->label();
    return m_button->text();
}

int ClientCard::heightForWidth(int width) const { return m_column->totalHeightForWidth(width); }

void ClientCard::setState(Status status, bool busy, std::optional<Note> note) {
    const bool statusChanged = status != m_status;
    const bool busyChanged = busy != m_busy;
    const bool noteChanged = note != m_note;
    if (!statusChanged && !busyChanged && !noteChanged) return;
    ++m_changes;
    m_status = status;
    m_busy = busy;
    m_note = std::move(note);
    if (statusChanged) {
        delete m_pill;
        const bool connected = status == Status::connected;
        const QColor colour = connected ? Brand::mint() : status == Status::outdated ? Brand::amber() : gray();
        m_pill = new StatusPill(pillText(status), colour, connected, this);
        static_cast<QHBoxLayout*>(m_column->itemAt(0)->layout())->addWidget(m_pill, 0, Qt::AlignTop);
        rebuildButton();
    }
    if (busyChanged)
        if (auto* connect = dynamic_cast<ConnectButton*>(m_button)) connect->setSpinning(busy);
    if (noteChanged) applyNote();
    update();
}

void ClientCard::rebuildButton() {
    delete m_button;
    const QString text = buttonText(m_status);
    QAbstractButton* button = nullptr;
    switch (m_status) {
    case Status::connected: button = new SoftButton(text, m_buttonRow); break;
    case Status::notInstalled: button = new SoftButton(text, m_buttonRow); break;
    case Status::notConnected: {
        auto* connect = new ConnectButton(text, m_buttonRow);
        connect->setSpinning(m_busy);
        button = connect;
        break;
    }
    case Status::outdated: button = new GlowButton(text, {Brand::amber(), Brand::coral()}, m_buttonRow); break;
    }
    m_button = button;
    static_cast<QHBoxLayout*>(m_buttonRow->layout())->insertWidget(0, button);
    connect(button, &QAbstractButton::clicked, this, [this] {
        if (m_status == Status::connected) emit disconnectRequested(m_client);
        else emit connectRequested(m_client);
    });
}

void ClientCard::applyNote() {
    const int width = m_column->contentsRect().width() > 0 ? m_column->contentsRect().width() : this->width() - 32;
    if (!m_note) {
        m_noteRow->setShown(false, true, width);
        return;
    }
    const QString symbol = m_note->ok ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill");
    const QColor colour = m_note->ok ? Brand::mint() : Brand::amber();
    m_noteIcon->setPixmap(QPixmap::fromImage(SystemSymbols::tinted(symbol, 13, colour, devicePixelRatioF())));
    m_noteText->setText(m_note->text);
    m_noteRow->setShown(true, true, width);
}

double ClientCard::notePresence() const { return m_noteRow->presence(); }

void ClientCard::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    m_hovering = true;
    update();
}

void ClientCard::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_hovering = false;
    update();
}

void ClientCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_status == Status::notInstalled) p.setOpacity(0.75); // the card of an app that is not here
    const bool connected = m_status == Status::connected;
    const QColor border = connected    ? Brand::withOpacity(Brand::mint(), 0.45)
                          : m_hovering ? Brand::withOpacity(Qt::white, 0.32)
                                       : Brand::withOpacity(Qt::white, 0.15);
    GlassCard::paintPlate(p, QRectF(rect()), 18, border,
                          connected ? QBrush(Brand::withOpacity(Brand::mint(), 0.06)) : QBrush(Qt::NoBrush));
}
