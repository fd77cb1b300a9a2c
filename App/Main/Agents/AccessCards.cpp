#include "Main/Agents/AccessCards.h"

#include "Agent/AgentServer.h"
#include "Agent/MCPSession.h"
#include "Main/Brand.h"
#include "Main/Settings/PillPicker.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemeViews.h"
#include "Platform/PlatformWords.h"
#include "Platform/SystemSymbols.h"
#include "Base/RawEnum.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

using Category = AgentAccess::Category;
using Policy = AgentAccess::Policy;
using ImageSharing = AgentAccess::ImageSharing;

namespace {

QLabel* symbolLabel(const QString& symbol, int side, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(side, side);
    label->setPixmap(QPixmap::fromImage(SystemSymbols::tinted(symbol, side, colour, parent ? parent->devicePixelRatioF() : 1)));
    return label;
}

// The symbol drawn with the brand gradient.
QLabel* gradientSymbol(const QString& symbol, int side, QWidget* parent) {
    const qreal dpr = parent ? parent->devicePixelRatioF() : 1;
    QImage mark = SystemSymbols::tinted(symbol, side, Qt::black, dpr);
    {
        QPainter p(&mark);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(0, 0, side, side), Brand::gradient(QRectF(0, 0, side, side)));
    }
    auto* label = new QLabel(parent);
    label->setFixedSize(side, side);
    label->setPixmap(QPixmap::fromImage(mark));
    return label;
}

// A card's header: a symbol and a 14-point bold title.
QWidget* header(const QString& symbol, const QString& title, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(symbol, 15, Brand::blue(), row));
    auto* label = new ThemeText(title, Brand::uiFont(14, QFont::Bold), ThemeText::Tone::primary, row);
    label->setWordWrap(false);
    layout->addWidget(label);
    layout->addStretch(1);
    return row;
}

class Divider : public QWidget {
public:
    Divider(double opacity, QWidget* parent) : QWidget(parent), m_opacity(opacity) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Brand::withOpacity(Brand::primary(Brand::isDark()), 0.1 * m_opacity));
    }

private:
    double m_opacity;
};

// A glass card around a column with `spacing` between its items.
std::pair<GlassCard*, QVBoxLayout*> glassColumn(int spacing, QWidget* parent) {
    auto* card = new GlassCard(18, 18, parent);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    card->setContent(body);
    return {card, column};
}

void observe(AgentAccess& access, QObject* context, std::function<void()> refresh) {
    QObject::connect(&access, &AgentAccess::changed, context, std::move(refresh));
}

QString cleanLine(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const auto cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Other_Format) out += c == u'\n' || c == u'\t' ? QChar(u' ') : QChar();
        else out += c;
    }
    out.remove(QChar());
    return out.simplified();
}

} // namespace

namespace AccessCards {

QString sharingExplanation(ImageSharing sharing) {
    switch (sharing) {
    case ImageSharing::full:
        return QStringLiteral("The agent sees a preview of each capture. With a cloud AI, that preview goes to its provider.");
    case ImageSharing::textOnly: return QStringLiteral("The agent gets the text Framelux reads from each capture, never the pixels.");
    case ImageSharing::none: return QStringLiteral("The agent only learns file names and sizes. It can still edit and export files.");
    }
    return {};
}

QString toolSymbol(const QString& tool) {
    static const std::pair<const char*, const char*> table[] = {
        {"record", "record.circle"},     {"screenshot", "camera.viewfinder"}, {"scrolling", "camera.viewfinder"},
        {"text", "text.viewfinder"},     {"annotate", "pencil.tip"},          {"beautify", "pencil.tip"},
        {"combine", "pencil.tip"},       {"redact", "eye.slash"},             {"video", "film"},
        {"history", "photo.stack"},      {"capture", "photo.stack"},          {"settings", "slider.horizontal.3"},
    };
    for (const auto& [word, symbol] : table)
        if (tool.contains(QLatin1String(word))) return QLatin1String(symbol);
    return QStringLiteral("sparkles");
}

void revoke(AgentAccess& access, AgentServer& server, const QString& key) {
    access.revoke(key);
    for (const auto& session : server.sessions())
        if (session->approvalKey() == key) session->denied = false;
}

QWidget* visibilityCard(AgentAccess& access, QWidget* parent) {
    auto [card, column] = glassColumn(14, parent);
    column->addWidget(header(QStringLiteral("eye"), QStringLiteral("What agents can see"), card));
    Binding<ImageSharing> sharing{[&access] { return access.imageSharing(); },
                                  [&access](const ImageSharing& s) { access.setImageSharing(s); },
                                  [&access](QObject* ctx, std::function<void()> refresh) { observe(access, ctx, std::move(refresh)); }};
    std::vector<std::pair<ImageSharing, QString>> options;
    for (const ImageSharing s : allCases<ImageSharing>()) options.emplace_back(s, AgentAccess::title(s));
    auto* picker = new PillPicker<ImageSharing>(sharing, options, false, card);
    picker->setObjectName(QStringLiteral("imageSharing"));
    column->addWidget(picker, 0, Qt::AlignLeft);
    auto* explanation = new ThemeText(sharingExplanation(access.imageSharing()), Brand::uiFont(12), ThemeText::Tone::secondary, card);
    explanation->setObjectName(QStringLiteral("sharingExplanation"));
    observe(access, explanation, [explanation, &access] { explanation->setText(sharingExplanation(access.imageSharing())); });
    column->addWidget(explanation);
    column->addWidget(new Divider(0.5, card));
    const auto boolean = [&access](bool (AgentAccess::*get)() const, void (AgentAccess::*set)(bool)) {
        return Binding<bool>{[&access, get] { return (access.*get)(); }, [&access, set](const bool& on) { (access.*set)(on); },
                             [&access](QObject* ctx, std::function<void()> refresh) { observe(access, ctx, std::move(refresh)); }};
    };
    column->addWidget(new BrandToggle(boolean(&AgentAccess::redactForAgents, &AgentAccess::setRedactForAgents),
                                      QStringLiteral("Hide sensitive data from agents"),
                                      QStringLiteral("Emails, phone numbers, card numbers and keys are blurred in previews and "
                                                     "masked in text an agent receives. Your saved files are untouched."),
                                      card));
    column->addWidget(new BrandToggle(boolean(&AgentAccess::announce, &AgentAccess::setAnnounce),
                                      QStringLiteral("Show a notice when an agent acts"),
                                      QStringLiteral("A small banner each time an agent takes a screenshot, records or edits."), card));
    column->addStretch(1);
    return card;
}

QWidget* permissionsCard(AgentAccess& access, QWidget* parent) {
    auto [card, column] = glassColumn(14, parent);
    column->addWidget(header(QStringLiteral("hand.raised"), QStringLiteral("What agents may do"), card));
    const auto categories = allCases<Category>();
    for (const Category c : categories) {
        auto* block = new QWidget(card);
        auto* stack = new QVBoxLayout(block);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* iconBox = new QWidget(block);
        iconBox->setObjectName(QStringLiteral("policyIcon.") + toRaw(c));
        iconBox->setFixedSize(26, 26);
        auto* iconLayout = new QHBoxLayout(iconBox);
        iconLayout->setContentsMargins(0, 0, 0, 0);
        const auto paintIcon = [iconBox, iconLayout, c, &access] {
            while (QLayoutItem* item = iconLayout->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            const bool off = access.policy(c) == Policy::off;
            const QColor grey(142, 142, 147);
            iconLayout->addWidget(iconTile(AgentAccess::symbol(c),
                                           off ? QList<QColor>{grey, Brand::withOpacity(grey, 0.7)} : QList<QColor>{Brand::blue(), Brand::sky()},
                                           26, 0.46 * 26));
            iconBox->setProperty("off", off);
        };
        paintIcon();
        observe(access, iconBox, paintIcon);
        row->addWidget(iconBox);
        auto* names = new QVBoxLayout;
        names->setSpacing(1);
        names->addWidget(new ThemeText(AgentAccess::title(c), Brand::uiFont(12.5, QFont::DemiBold), ThemeText::Tone::primary, block));
        names->addWidget(new ThemeText(platformText(AgentAccess::detail(c)), Brand::uiFont(11), ThemeText::Tone::secondary, block));
        row->addLayout(names, 1);
        stack->addLayout(row);
        Binding<Policy> policy{[&access, c] { return access.policy(c); },
                               [&access, c](const Policy& p) { access.setPolicy(p, c); },
                               [&access](QObject* ctx, std::function<void()> refresh) { observe(access, ctx, std::move(refresh)); }};
        std::vector<std::pair<Policy, QString>> options;
        for (const Policy p : allCases<Policy>()) options.emplace_back(p, AgentAccess::title(p));
        auto* picker = new PillPicker<Policy>(policy, options, true, block);
        picker->setObjectName(QStringLiteral("policy.") + toRaw(c));
        stack->addWidget(picker, 0, Qt::AlignLeft);
        column->addWidget(block);
        if (c != categories.back()) column->addWidget(new Divider(0.4, card));
    }
    column->addStretch(1);
    return card;
}

} // namespace AccessCards

// ---------------------------------------------------------------------------

ApprovedAppsCard::ApprovedAppsCard(AgentAccess& access, AgentServer& server, QWidget* parent)
    : QWidget(parent), m_access(access), m_server(server) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto [card, column] = glassColumn(10, this);
    outer->addWidget(card);
    column->addWidget(header(QStringLiteral("checkmark.shield"), QStringLiteral("Approved apps"), card));
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(10);
    column->addLayout(m_rows);
    observe(access, this, [this] { rebuild(); });
    rebuild();
}

void ApprovedAppsCard::rebuild() {
    const auto& clients = m_access.approvedClients();
    setVisible(!clients.empty());
    if (clients == m_shown && m_rows->count() == int(clients.size())) return;
    m_shown = clients;
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& client : clients) {
        auto* row = new QWidget(this);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(symbolLabel(QStringLiteral("checkmark.seal.fill"), 15, Brand::mint(), row));
        auto* names = new QVBoxLayout;
        names->setSpacing(1);
        const QFont nameFont = Brand::uiFont(12.5, QFont::DemiBold);
        auto* name = new ThemeText(QFontMetrics(nameFont).elidedText(cleanLine(client.name), Qt::ElideMiddle, 420), nameFont,
                                   ThemeText::Tone::primary, row);
        name->setWordWrap(false);
        names->addWidget(name);
        const QDateTime at = client.approvedAt.toLocalTime();
        names->addWidget(new ThemeText(QStringLiteral("Allowed ") + QLocale().toString(at.date(), QStringLiteral("d MMM yyyy")) +
                                           QStringLiteral(", ") + QLocale().toString(at.time(), QLocale::ShortFormat),
                                       Brand::uiFont(11), ThemeText::Tone::secondary, row));
        layout->addLayout(names, 1);
        auto* revoke = new SoftButton(QStringLiteral("Revoke"), row);
        revoke->setObjectName(QStringLiteral("revoke"));
        connect(revoke, &QAbstractButton::clicked, this,
                [this, key = client.key] { AccessCards::revoke(m_access, m_server, key); });
        layout->addWidget(revoke);
        m_rows->addWidget(row);
    }
}

// ---------------------------------------------------------------------------

namespace {
class OutcomeDot : public QWidget {
public:
    OutcomeDot(const QString& outcome, QWidget* parent) : QWidget(parent), m_outcome(outcome) {
        setFixedSize(7, 7);
        setToolTip(outcome);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_outcome == QLatin1String("ok")       ? Brand::mint()
                   : m_outcome == QLatin1String("denied") ? Brand::amber()
                                                          : Brand::coral());
        p.drawEllipse(QRectF(rect()));
    }

private:
    QString m_outcome;
};
} // namespace

ActivityRow::ActivityRow(const AgentAccess::ActivityEntry& entry, QWidget* parent)
    : QWidget(parent), m_symbol(AccessCards::toolSymbol(entry.tool)), m_summary(cleanLine(entry.summary)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 7, 0, 7);
    row->setSpacing(10);
    auto* icon = gradientSymbol(m_symbol, 14, this);
    icon->setFixedWidth(22);
    icon->setAlignment(Qt::AlignCenter);
    row->addWidget(icon);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    m_summaryLabel = new ThemeText(m_summary, Brand::uiFont(12), ThemeText::Tone::primary, this);
    m_summaryLabel->setWordWrap(false);
    m_summaryLabel->setMinimumWidth(40);
    m_summaryLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_summaryLabel);
    QString byline = cleanLine(entry.client) + QStringLiteral(" \u00B7 ") + cleanLine(entry.tool);
    auto* by = new ThemeText(QFontMetrics(Brand::uiFont(10.5)).elidedText(byline, Qt::ElideMiddle, 420), Brand::uiFont(10.5),
                             ThemeText::Tone::secondary, this);
    by->setWordWrap(false);
    by->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(by);
    row->addLayout(column, 1);
    auto* time = new ThemeText(QLocale().toString(entry.date.toLocalTime().time(), QLocale::ShortFormat), Brand::uiFont(10.5),
                               ThemeText::Tone::secondary, this);
    time->setWordWrap(false);
    row->addWidget(time);
    m_dot = new OutcomeDot(entry.outcome, this);
    row->addWidget(m_dot);
}

QString ActivityRow::summaryText() const { return m_summaryLabel->text(); }

void ActivityRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elide();
}

void ActivityRow::elide() {
    const int room = std::max(20, m_summaryLabel->width());
    m_summaryLabel->setText(QFontMetrics(m_summaryLabel->font()).elidedText(m_summary, Qt::ElideMiddle, room));
}

ActivityCard::ActivityCard(AgentAccess& access, QWidget* parent) : QWidget(parent), m_access(access) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto [card, column] = glassColumn(12, this);
    outer->addWidget(card);
    auto* top = new QHBoxLayout;
    top->addWidget(header(QStringLiteral("list.bullet.rectangle"), QStringLiteral("Activity"), card));
    auto* caption = new ThemeText(platformText(QStringLiteral("Everything agents asked for, kept on this Mac")),
                                  Brand::uiFont(11.5), ThemeText::Tone::secondary, card);
    caption->setWordWrap(false);
    top->addWidget(caption);
    top->addStretch(1);
    auto* clear = new SoftButton(QStringLiteral("Clear"), card);
    clear->setObjectName(QStringLiteral("clearActivity"));
    connect(clear, &QAbstractButton::clicked, this, [this] { m_access.clearActivity(); });
    m_clear = clear;
    top->addWidget(clear);
    static_cast<QHBoxLayout*>(top)->setStretch(0, 0);
    column->addLayout(top);

    m_empty = new QWidget(card);
    auto* empty = new QHBoxLayout(m_empty);
    empty->setContentsMargins(0, 8, 0, 8);
    empty->setSpacing(10);
    empty->addWidget(symbolLabel(QStringLiteral("moon.zzz"), 14, QColor(142, 142, 147), m_empty));
    empty->addWidget(new ThemeText(QStringLiteral("No agent activity yet. Connect an app above, then ask it to take a screenshot."),
                                   Brand::uiFont(12), ThemeText::Tone::secondary, m_empty),
                     1);
    column->addWidget(m_empty);
    m_list = new QWidget(card);
    auto* list = new QVBoxLayout(m_list);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    column->addWidget(m_list);
    connect(&access, &AgentAccess::activityChanged, this, [this] { rebuild(); });
    rebuild();
}

QList<ActivityRow*> ActivityCard::rows() const {
    QList<ActivityRow*> out;
    for (QObject* child : m_list->children())
        if (auto* row = dynamic_cast<ActivityRow*>(child)) out << row;
    return out;
}

bool ActivityCard::showsEmptyRow() const { return !m_empty->isHidden(); }

void ActivityCard::rebuild() {
    const auto& log = m_access.activity();
    m_clear->setVisible(!log.empty());
    m_empty->setVisible(log.empty());
    m_list->setVisible(!log.empty());
    auto* list = static_cast<QVBoxLayout*>(m_list->layout());
    while (QLayoutItem* item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const int shown = std::min<int>(maxRows, int(log.size()));
    for (int i = 0; i < shown; ++i) {
        list->addWidget(new ActivityRow(log[size_t(i)], m_list));
        if (i + 1 < shown) list->addWidget(new Divider(0.35, m_list));
    }
}
