#include "Main/Agents/LiveSessions.h"

#include "Agent/AgentServer.h"
#include "Agent/MCPSession.h"
#include "Main/Brand.h"
#include "Main/EntranceEffect.h"
#include "Main/Settings/SettingControls.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Cards grow in and shrink away on it.
constexpr Spring kCardSpring{0.4, 0.825};
QFont nameFont() { return Brand::uiFont(13.5, QFont::Bold); }
QFont lineFont() { return Brand::uiFont(11); }
} // namespace

LiveSessionCard::LiveSessionCard(const std::shared_ptr<MCPSession>& session, QWidget* parent)
    : QWidget(parent), m_session(session) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    row->addWidget(iconTile(QStringLiteral("sparkles"), {Brand::mint(), QColor::fromRgbF(0.1f, 0.6f, 0.55f)}, 36, 0.46 * 36));
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_name = new ThemeText({}, nameFont(), ThemeText::Tone::primary, this);
    m_name->setWordWrap(false);
    m_name->setMaximumWidth(260);
    column->addWidget(m_name);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    m_since = new ThemeText({}, lineFont(), ThemeText::Tone::secondary, this);
    m_since->setWordWrap(false);
    line->addWidget(m_since);
    auto* dot = new ThemeText(QStringLiteral("\u00B7"), lineFont(), ThemeText::Tone::secondary, this);
    dot->setWordWrap(false);
    line->addWidget(dot);
    m_count = new CountingText(0, lineFont(), this);
    line->addWidget(m_count);
    m_requests = new ThemeText({}, lineFont(), ThemeText::Tone::secondary, this);
    m_requests->setWordWrap(false);
    line->addWidget(m_requests);
    line->setSpacing(6);
    line->addStretch(1);
    column->addLayout(line);
    row->addLayout(column);
    row->addWidget(new StatusPill(QStringLiteral("Live"), Brand::mint(), true, this));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(session.get(), &MCPSession::changed, this, [this] { refresh(); });
    refresh();
}

QString LiveSessionCard::requestsText(int count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" request") : QStringLiteral(" requests"));
}

QString LiveSessionCard::name() const { return m_session->displayName(); }
QString LiveSessionCard::sinceText() const {
    return QStringLiteral("since ") + QLocale().toString(m_session->connectedAt().toLocalTime().time(), QLocale::ShortFormat);
}
QString LiveSessionCard::requestsText() const { return requestsText(m_session->callCount()); }

void LiveSessionCard::refresh() {
    // The name is the client's own: one line, cut in the middle when long.
    const QString name = m_session->displayName().simplified();
    m_name->setText(QFontMetrics(nameFont()).elidedText(name, Qt::ElideMiddle, 260));
    m_name->setToolTip(name.size() > 60 ? QString() : name);
    m_since->setText(sinceText());
    const int count = m_session->callCount();
    m_count->setValue(count);
    m_count->setVisible(true);
    m_requests->setText(count == 1 ? QStringLiteral("request") : QStringLiteral("requests"));
    adjustSize();
}

void LiveSessionCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    GlassCard::paintPlate(p, QRectF(rect()), 16, Brand::withOpacity(Brand::mint(), 0.35));
}

LiveSessionsSection::LiveSessionsSection(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SectionHeader(QStringLiteral("Connected now"), QStringLiteral("Apps talking to Framelux at this moment")));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* strip = new QWidget;
    m_row = new QHBoxLayout(strip);
    m_row->setContentsMargins(0, 4, 0, 4);
    m_row->setSpacing(12);
    m_row->addStretch(1);
    scroll->setWidget(strip);
    column->addWidget(scroll);
    sync();
    m_built = true;
}

void LiveSessionsSection::sync() {
    const auto& sessions = AgentServer::shared().sessions();
    for (qsizetype i = m_cards.size() - 1; i >= 0; --i) {
        const bool live = std::any_of(sessions.begin(), sessions.end(),
                                      [&](const auto& s) { return s.get() == m_cards[i]->session(); });
        if (live) continue;
        // Gone from the list at once; its card shrinks away where it stood.
        LiveSessionCard* card = m_cards.takeAt(i);
        auto* entrance = static_cast<EntranceEffect*>(card->graphicsEffect());
        ++m_leaving;
        entrance->leave([this, card] {
            card->hide();
            card->deleteLater();
            --m_leaving;
            setVisible(!m_cards.isEmpty() || m_leaving > 0);
        });
    }
    int index = 0;
    for (const auto& s : sessions) {
        if (index < m_cards.size() && m_cards[index]->session() == s.get()) {
            ++index;
            continue;
        }
        auto* card = new LiveSessionCard(s);
        // A session that connects grows from nothing about its centre while
        // it fades in; those already connected when the page is built stand
        // in place at once.
        auto* entrance = new EntranceEffect(card, kCardSpring, 0, 0, 0.00001);
        if (m_built) entrance->start();
        else entrance->arrive();
        m_row->insertWidget(index + leavingBefore(index), card, 0, Qt::AlignVCenter);
        m_cards.insert(index, card);
        ++index;
    }
    int tallest = 0;
    for (auto* c : m_cards) tallest = std::max(tallest, c->sizeHint().height());
    if (auto* scroll = findChild<QScrollArea*>(); scroll && tallest > 0) scroll->setFixedHeight(tallest + 8);
    setVisible(!sessions.empty() || m_leaving > 0);
}

// The leaving cards still in the row before the index-th live card.
int LiveSessionsSection::leavingBefore(int index) const {
    int live = 0, leaving = 0;
    for (int i = 0; i < m_row->count() && live < index; ++i) {
        auto* card = dynamic_cast<LiveSessionCard*>(m_row->itemAt(i)->widget());
        if (!card) continue;
        if (m_cards.contains(card)) ++live;
        else ++leaving;
    }
    return leaving;
}
