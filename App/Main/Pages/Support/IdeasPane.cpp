#include "Main/Pages/Support/IdeasPane.h"

#include "Main/Brand.h"
#include "Main/GlassField.h"
#include "Main/Pages/Support/LazyColumn.h"
#include "Main/Pages/Support/SupportWidgets.h"
#include "Main/Settings/SettingControls.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"
#include "Platform/SystemSymbols.h"
#include "Platform/Task.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

namespace {

QFont countFont() {
    QFont f = Brand::uiFont(13, QFont::Bold);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

// The arrow over the count: the brand gradient once voted, quiet before;
// half strength and inert while voting is closed.
class VoteButton : public ThemeButton {
public:
    explicit VoteButton(QWidget* parent) : ThemeButton(parent) {
        setFixedSize(48, 52);
        setCursor(Qt::PointingHandCursor);
    }
    void setIdea(const FeatureIdea& idea) {
        m_voted = idea.voted;
        setText(QString::number(idea.votes));
        const bool open = IdeaStatus::of(idea.status).votingOpen;
        setEnabled(open);
        setToolTip(!open ? QStringLiteral("Voting is closed")
                         : idea.voted ? QStringLiteral("Remove your vote") : QStringLiteral("Vote for this idea"));
        setAccessibleName(toolTip());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        applyPressScale(p);
        p.setOpacity(isEnabled() ? 1.0 : 0.5);
        const bool dark = Brand::isDark();
        const QRectF r(rect());
        const QPainterPath shape = ThemePaint::continuousRect(r, 10);
        if (m_voted) p.fillPath(shape, Brand::gradient(r));
        else p.fillPath(shape, Brand::withOpacity(Brand::primary(dark), 0.07));
        const QColor ink = m_voted ? QColor(Qt::white) : Brand::primary(dark);
        const QFontMetricsF fm(countFont());
        const double arrow = 12, total = arrow + 2 + fm.height();
        const double top = (height() - total) / 2;
        p.drawImage(QRectF((width() - arrow) / 2, top, arrow, arrow),
                    SystemSymbols::tinted(QStringLiteral("arrowtriangle.up.fill"), int(arrow), ink, devicePixelRatioF()));
        p.setFont(countFont());
        p.setPen(ink);
        p.drawText(QRectF(0, top + arrow + 2, width(), fm.height()), Qt::AlignCenter, text());
    }

private:
    bool m_voted = false;
};

// The status badge: its text in its colour on a capsule of the colour at 18%.
class Badge : public QWidget {
public:
    explicit Badge(QWidget* parent) : QWidget(parent) {}
    void set(const QString& text, const QColor& color) {
        m_text = text;
        m_color = color;
        updateGeometry();
        update();
    }
    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        return {int(std::ceil(7 + fm.horizontalAdvance(m_text) + 7)), int(std::ceil(2 + fm.height() + 2))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(ThemePaint::capsule(QRectF(rect())), Brand::withOpacity(m_color, 0.18));
        p.setFont(font());
        p.setPen(m_color);
        p.drawText(QRectF(rect()), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    QColor m_color;
};

QLabel* plainLabel(const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText); // server text: never markup
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A guess of a card's height without laying out its text.
int estimateCard(const FeatureIdea& idea, int width) {
    const QFontMetrics fm(Brand::uiFont(12.5));
    const int perLine = std::max(1, (width - 48 - 14 - 28) / std::max(1, fm.averageCharWidth()));
    const int detailLines = idea.details.isEmpty() ? 0 : int((idea.details.size() + perLine - 1) / perLine);
    return std::max(52, 22 + 5 + detailLines * fm.lineSpacing()) + 28;
}

} // namespace

// IdeaCard

IdeaCard::IdeaCard(SupportCenter& center, const FeatureIdea& idea, QWidget* parent)
    : QWidget(parent), m_center(center) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    auto* vote = new VoteButton(this);
    m_vote = vote;
    row->addWidget(m_vote, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(5);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    const bool dark = Brand::isDark();
    m_title = plainLabel(Brand::uiFont(14, QFont::DemiBold), Brand::primary(dark), this);
    titleRow->addWidget(m_title);
    m_badge = new Badge(this);
    m_badge->setFont(Brand::uiFont(10.5, QFont::DemiBold));
    titleRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    text->addLayout(titleRow);
    m_details = plainLabel(Brand::uiFont(12.5), Brand::secondary(dark), this);
    text->addWidget(m_details);
    text->addStretch(1);
    row->addLayout(text, 1);
    setIdea(idea);
    // The idea as shown now is the one voted for.
    connect(m_vote, &QAbstractButton::clicked, this, [this] { m_center.toggleVote(m_idea); });
}

void IdeaCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = Brand::primary(Brand::isDark());
    p.fillPath(ThemePaint::continuousRect(QRectF(rect()), 14), Brand::withOpacity(ink, 0.04));
    p.setPen(QPen(Brand::withOpacity(ink, 0.07), 1));
    p.drawPath(ThemePaint::continuousRectInset(QRectF(rect()), 14, 0.5));
}

void IdeaCard::setIdea(const FeatureIdea& idea) {
    m_idea = idea;
    static_cast<VoteButton*>(m_vote)->setIdea(idea);
    m_title->setText(idea.title);
    const IdeaStatus status = IdeaStatus::of(idea.status);
    static_cast<Badge*>(m_badge)->set(status.badge.value_or(QString()), status.color);
    m_badge->setVisible(status.badge.has_value());
    m_details->setText(idea.details);
    m_details->setVisible(!idea.details.isEmpty());
}

std::optional<QString> IdeaCard::badgeText() const {
    if (m_badge->isHidden()) return std::nullopt;
    return static_cast<Badge*>(m_badge)->text();
}

QColor IdeaCard::badgeColor() const { return static_cast<Badge*>(m_badge)->color(); }

// IdeasPane

IdeasPane::IdeasPane(SupportCenter& center, QWidget* parent) : QWidget(parent), m_center(center) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->verticalScrollBar()->setStyleSheet(ThemePaint::scrollBarSheet(Brand::isDark(), Qt::transparent));
    m_list = new LazyColumn(
        m_scroll,
        {[this] { return int(m_shown.size()); }, [this](int i, int width) { return estimateCard(m_shown[i], width); },
         [this](int i, QWidget* parent) { return new IdeaCard(m_center, m_shown[i], parent); }},
        10, QMargins(0, 0, 0, 0));
    m_list->setAutoFillBackground(false);
    m_empty = plainLabel(Brand::uiFont(13), Brand::secondary(Brand::isDark()), m_list);
    m_empty->setAlignment(Qt::AlignHCenter);
    m_empty->setContentsMargins(0, 50, 0, 50);
    m_list->setLead(m_empty);
    row->addWidget(m_scroll, 1);

    auto* form = new GlassCard(16, 16, this);
    form->setFixedWidth(300);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new ThemeText(QStringLiteral("Suggest a feature"), Brand::uiFont(14, QFont::Bold)));
    m_title = new QLineEdit(content);
    m_title->setPlaceholderText(QStringLiteral("A short title"));
    m_title->setAccessibleName(QStringLiteral("Idea title"));
    GlassField::apply(m_title, false);
    column->addWidget(m_title);
    m_details = new QPlainTextEdit(content);
    m_details->setPlaceholderText(QStringLiteral("What would it help you do?"));
    m_details->setAccessibleName(QStringLiteral("Idea details"));
    GlassField::apply(m_details, false);
    m_details->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_details->setFixedHeight(110);
    column->addWidget(m_details);
    m_send = new SendButton(QStringLiteral("Send Idea"), {Brand::amber(), Brand::coral()}, content);
    column->addWidget(m_send);
    m_note = plainLabel(Brand::uiFont(12), Brand::mint(), content);
    m_note->hide();
    column->addWidget(m_note);
    column->addWidget(new ThemeText(QStringLiteral("We read every idea. Once approved, everyone can see it and vote."),
                                    Brand::uiFont(10.5), ThemeText::Tone::secondary));
    column->addStretch(1);
    form->setContent(content);
    row->addWidget(form, 0);

    connect(m_title, &QLineEdit::textChanged, this, [this] { updateSend(); });
    connect(m_send, &QAbstractButton::clicked, this, [this] { submit(); });
    connect(&m_center, &SupportCenter::ideasChanged, this, [this] { followIdeas(); });
    connect(&m_center, &SupportCenter::loadingChanged, this, [this] { followIdeas(); });
    m_shown = m_center.ideas();
    m_list->reset();
    followIdeas();
    updateSend();
}

std::optional<QString> IdeasPane::note() const {
    if (m_note->isHidden()) return std::nullopt;
    return m_note->text();
}

bool IdeasPane::showsEmptyText() const { return !m_empty->isHidden(); }

QString IdeasPane::emptyText() const { return m_empty->isHidden() ? QString() : m_empty->text(); }

IdeaCard* IdeasPane::card(int index) const { return static_cast<IdeaCard*>(m_list->row(index)); }

void IdeasPane::followIdeas() {
    const QList<FeatureIdea>& now = m_center.ideas();
    // The empty text only once nothing is loading: blank while the first
    // fetch runs. An empty list says there are no ideas only when the list
    // was read; a failed fetch leaves the banner to say why.
    m_empty->setText(m_center.ideasRead() ? QStringLiteral("No ideas yet. Be the first to suggest one.")
                                          : QStringLiteral("The ideas show here once Framelux reaches the service."));
    m_empty->setVisible(now.isEmpty() && !m_center.loading());
    if (now == m_shown) return;
    bool sameIds = now.size() == m_shown.size();
    for (qsizetype i = 0; sameIds && i < now.size(); ++i) sameIds = now[i].id == m_shown[i].id;
    m_shown = now;
    if (!sameIds) {
        m_list->reset();
        return;
    }
    // Same ideas in the same places (a vote, a new count): the cards change in place.
    for (int i = 0; i < m_shown.size(); ++i)
        if (IdeaCard* c = card(i)) c->setIdea(m_shown[i]);
}

void IdeasPane::updateSend() {
    m_send->setEnabled(!m_sending && graphemeCount(trimSpacesAndTabs(m_title->text())) >= 4);
    m_send->setBusy(m_sending);
}

void IdeasPane::submit() {
    if (m_sending || graphemeCount(trimSpacesAndTabs(m_title->text())) < 4) return;
    m_sending = true;
    updateSend();
    const QPointer<IdeasPane> self(this);
    auto run = [](QPointer<IdeasPane> self, SupportCenter* center, QString title, QString details) -> QCoro::Task<> {
        QCoro::Task<std::optional<QString>> submitting = center->submitIdea(std::move(title), std::move(details));
        const std::optional<QString> note = co_await std::move(submitting);
        if (!self) co_return;
        if (note) {
            self->m_note->setText(*note);
            self->m_note->show();
            self->m_title->clear();
            self->m_details->clear();
        }
        self->m_sending = false;
        self->updateSend();
    };
    detach(run(self, &m_center, m_title->text(), m_details->toPlainText()));
}
