#include "Main/Pages/Support/MessagesPane.h"

#include "Main/Brand.h"
#include "Main/GlassField.h"
#include "Main/Pages/Support/LazyColumn.h"
#include "Main/Pages/Support/SupportWidgets.h"
#include "Main/Settings/Binding.h"
#include "Main/Settings/SettingControls.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"
#include "Platform/PlatformWords.h"
#include "Platform/Task.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kBubbleInset = 60; // the least room beside a bubble

QFont bodyFont() { return Brand::uiFont(13); }

// A message's body as plain text on its bubble: the brand gradient for the
// user's own, a faint fill for the team's.
class BubbleText : public QLabel {
public:
    BubbleText(const QString& body, bool fromTeam, QWidget* parent) : QLabel(parent), m_fromTeam(fromTeam) {
        setTextFormat(Qt::PlainText); // never markup, never a fetched picture
        setText(body);
        setWordWrap(true);
        setFont(bodyFont());
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setContentsMargins(13, 9, 13, 9);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, fromTeam ? Brand::primary(Brand::isDark()) : QColor(Qt::white));
        setPalette(palette);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const QPainterPath shape = ThemePaint::continuousRect(QRectF(rect()), 14);
            if (m_fromTeam) p.fillPath(shape, Brand::withOpacity(Brand::primary(Brand::isDark()), 0.08));
            else p.fillPath(shape, Brand::gradient(QRectF(rect())));
        }
        QLabel::paintEvent(event);
    }

private:
    bool m_fromTeam;
};

QLabel* smallText(const QString& text, double size, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(Brand::uiFont(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QColor tertiary() { return Brand::withOpacity(Brand::primary(Brand::isDark()), 0.35); }

// One message: the team's on the left under their name, the user's on the
// right, each with its time below when it has one.
QWidget* bubble(const SupportMessage& message, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    const Qt::Alignment side = message.fromTeam ? Qt::AlignLeft : Qt::AlignRight;
    if (message.fromTeam)
        column->addWidget(smallText(QStringLiteral("Framelux team"), 10.5, QFont::DemiBold, Brand::sky(), row), 0, side);
    auto* body = new BubbleText(message.body, message.fromTeam, row);
    column->addWidget(body, 0, side);
    if (message.date)
        column->addWidget(smallText(QLocale().toString(message.date->toLocalTime(), QLocale::ShortFormat), 10,
                                    QFont::Normal, tertiary(), row),
                          0, side);
    if (!message.fromTeam) {
        line->addSpacing(kBubbleInset);
        line->addStretch(1);
    }
    line->addLayout(column);
    if (message.fromTeam) {
        line->addStretch(1);
        line->addSpacing(kBubbleInset);
    }
    return row;
}

// A guess of a bubble's height without laying out its text.
int estimateBubble(const SupportMessage& message, int width) {
    const QFontMetrics fm(bodyFont());
    const int textWidth = std::max(40, width - kBubbleInset - 26);
    const int perLine = std::max(1, textWidth / std::max(1, fm.averageCharWidth()));
    int lines = 0;
    for (const QStringView part : QStringView(message.body).split(u'\n'))
        lines += std::max<qsizetype>(1, (part.size() + perLine - 1) / perLine);
    int h = lines * fm.lineSpacing() + 18;
    if (message.fromTeam) h += 18;
    if (message.date) h += 18;
    return h;
}

QWidget* emptyState(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 60, 0, 60);
    column->setSpacing(10);
    column->addWidget(iconTile(QStringLiteral("bubble.left.and.bubble.right.fill"), {Brand::blue(), Brand::sky()}, 48,
                               20),
                      0, Qt::AlignHCenter);
    auto* title = new ThemeText(QStringLiteral("Questions, problems or ideas?"), Brand::uiFont(16, QFont::Bold));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* line = new ThemeText(QStringLiteral("Write to us and a real person will answer, right here in Framelux."),
                               Brand::uiFont(12.5), ThemeText::Tone::secondary);
    line->setAlignment(Qt::AlignHCenter);
    column->addWidget(line);
    return box;
}

} // namespace

MessagesPane::MessagesPane(SupportCenter& center, QWidget* parent) : QWidget(parent), m_center(center) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);

    // The thread.
    auto* threadCard = new GlassCard(0, 16, this);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->verticalScrollBar()->setStyleSheet(ThemePaint::scrollBarSheet(Brand::isDark(), Qt::transparent));
    m_thread = new LazyColumn(
        m_scroll,
        {[this] { return int(m_shown.size()); },
         [this](int i, int width) { return estimateBubble(m_shown[i], width); },
         [this](int i, QWidget* parent) { return bubble(m_shown[i], parent); }},
        10, QMargins(18, 18, 18, 18));
    m_thread->setAutoFillBackground(false);
    m_empty = emptyState(m_thread);
    m_thread->setLead(m_empty);
    threadCard->setContent(m_scroll);
    row->addWidget(threadCard, 1);

    // The composer.
    auto* composer = new GlassCard(16, 16, this);
    composer->setFixedWidth(300);
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_title = new ThemeText(QString(), Brand::uiFont(14, QFont::Bold));
    column->addWidget(m_title);

    m_writable = new QWidget(form);
    auto* writable = new QVBoxLayout(m_writable);
    writable->setContentsMargins(0, 0, 0, 0);
    writable->setSpacing(12);
    m_editor = new QPlainTextEdit(m_writable);
    m_editor->setPlaceholderText(QStringLiteral("How can we help?"));
    m_editor->setAccessibleName(QStringLiteral("Message"));
    GlassField::apply(m_editor, false);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setFixedHeight(150);
    writable->addWidget(m_editor);
    auto* emailBox = new QVBoxLayout;
    emailBox->setSpacing(4);
    m_email = new QLineEdit(m_writable);
    m_email->setPlaceholderText(QStringLiteral("Your email (optional)"));
    m_email->setAccessibleName(QStringLiteral("Your email"));
    GlassField::apply(m_email, false);
    emailBox->addWidget(m_email);
    emailBox->addWidget(new ThemeText(QStringLiteral("Add it if you'd also like our answer by email."),
                                      Brand::uiFont(10.5), ThemeText::Tone::secondary));
    writable->addLayout(emailBox);
    m_send = new SendButton(QStringLiteral("Send"), {Brand::blue(), Brand::sky()}, m_writable);
    writable->addWidget(m_send);
    column->addWidget(m_writable);

    m_waiting = new ThemeText(QStringLiteral("We have your message and will reply soon. You can write again after our "
                                             "answer, and you'll see it here."),
                              Brand::uiFont(12.5), ThemeText::Tone::secondary);
    column->addWidget(m_waiting);
    auto* footer = new ThemeText(
        platformText(QStringLiteral("Messages include your Framelux and macOS versions so we can help faster.")),
        Brand::uiFont(10.5), ThemeText::Tone::secondary);
    QPalette faint = footer->palette();
    faint.setColor(QPalette::WindowText, tertiary());
    footer->setPalette(faint);
    column->addWidget(footer);
    column->addStretch(1);
    composer->setContent(form);
    row->addWidget(composer, 0);

    // The reply address is read and written straight through the defaults.
    const Binding<QString> email = DefaultsBinding::string(kEmailKey, QString());
    m_email->setText(email.get());
    connect(m_email, &QLineEdit::textEdited, this, [set = email.set](const QString& text) { set(text); });
    email.observe(m_email, [this, get = email.get] {
        if (m_email->text() != get()) m_email->setText(get());
    });

    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { updateSend(); });
    connect(m_send, &QAbstractButton::clicked, this, [this] { send(); });
    connect(&m_center, &SupportCenter::messagesChanged, this, [this] { followMessages(); });
    connect(&m_center, &SupportCenter::canSendChanged, this, [this] { followCanSend(); });

    // The list already there does not scroll the thread.
    m_shown = m_center.messages();
    m_empty->setVisible(m_shown.isEmpty());
    m_thread->reset();
    followCanSend();
    updateSend();
    m_refresh = Clock::current().schedule(kRefreshMs, [this] { m_center.refreshMessages(true); }, true);
}

MessagesPane::~MessagesPane() { m_refresh.cancel(); }

QString MessagesPane::composerTitle() const { return m_title->text(); }
bool MessagesPane::showsEmptyState() const { return !m_empty->isHidden(); }

bool MessagesPane::lastBubbleVisible() const {
    const QWidget* last = m_thread->row(int(m_shown.size()) - 1);
    if (!last) return false;
    const QRect inView(m_thread->mapTo(m_scroll->viewport(), last->geometry().topLeft()), last->size());
    return m_scroll->viewport()->rect().contains(inView);
}

void MessagesPane::followMessages() {
    QList<SupportMessage> now = m_center.messages();
    if (now == m_shown) return;
    m_shown = std::move(now);
    m_empty->setVisible(m_shown.isEmpty());
    m_thread->reset();
    if (!m_shown.isEmpty()) m_thread->scrollToBottomOf(int(m_shown.size()) - 1);
}

void MessagesPane::followCanSend() {
    const bool canSend = m_center.canSend();
    m_title->setText(canSend ? QStringLiteral("New message") : QStringLiteral("Waiting for our reply"));
    m_writable->setVisible(canSend);
    m_waiting->setVisible(!canSend);
}

void MessagesPane::updateSend() {
    m_send->setEnabled(!m_sending && !m_editor->toPlainText().trimmed().isEmpty());
    m_send->setBusy(m_sending);
}

void MessagesPane::send() {
    if (m_sending || m_editor->toPlainText().trimmed().isEmpty()) return;
    m_sending = true;
    updateSend();
    // The draft as typed, the address as stored.
    const QString draft = m_editor->toPlainText();
    const QString email = DefaultsBinding::string(kEmailKey, QString()).get();
    const QPointer<MessagesPane> self(this);
    auto run = [](QPointer<MessagesPane> self, SupportCenter* center, QString draft, QString email) -> QCoro::Task<> {
        QCoro::Task<bool> sending = center->send(std::move(draft), std::move(email));
        const bool sent = co_await std::move(sending);
        if (!self) co_return;
        if (sent) self->m_editor->clear();
        self->m_sending = false;
        self->updateSend();
    };
    detach(run(self, &m_center, draft, email));
}
