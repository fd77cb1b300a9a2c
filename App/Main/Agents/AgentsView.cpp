#include "Main/Agents/AgentsView.h"

#include "Agent/AgentAccess.h"
#include "Agent/AgentClientInstaller.h"
#include "Agent/AgentServer.h"
#include "AppInfo.h"
#include "Main/Agents/AccessCards.h"
#include "Main/Agents/AdaptiveGrid.h"
#include "Main/Agents/AgentsHero.h"
#include "Main/Agents/AgentsPageModel.h"
#include "Main/Agents/ClientCard.h"
#include "Main/Agents/LiveSessions.h"
#include "Main/Agents/PromptIdeas.h"
#include "Main/Brand.h"
#include "Main/Settings/SettingControls.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"
#include "Platform/Appearance.h"
#include "Platform/PlatformWords.h"
#include "Platform/SystemSymbols.h"
#include "Base/RawEnum.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

QString homeAbbreviated(const QString& path) {
    const QString home = QDir::homePath();
    if (path == home) return QStringLiteral("~");
    if (path.startsWith(home + u'/')) return QStringLiteral("~") + path.mid(home.size());
    return path;
}

// The bridge's path on one line, cut in the middle to the room it has, in
// the appearance's secondary text colour.
class PathLabel : public QLabel {
public:
    explicit PathLabel(QString path, QWidget* parent) : QLabel(parent), m_path(std::move(path)) {
        QFont mono = Brand::uiFont(11);
        mono.setFamily(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        setFont(mono);
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(m_path);
        applyTone();
        // The secondary text colour of the appearance now, and after each switch.
        Appearance::repaintOnChange(this, [this] { applyTone(); });
        setText(m_path);
    }
    const QString& path() const { return m_path; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_path, Qt::ElideMiddle, std::max(20, width())));
    }

private:
    void applyTone() {
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, Brand::secondary(Brand::isDark()));
        setPalette(pal);
    }
    QString m_path;
};

// The amber note above the client cards.
class WarningBox : public QWidget {
public:
    explicit WarningBox(const QString& text, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(10);
        auto* icon = new QLabel(this);
        icon->setFixedSize(14, 14);
        icon->setPixmap(QPixmap::fromImage(
            SystemSymbols::tinted(QStringLiteral("exclamationmark.triangle.fill"), 14, Brand::amber(), devicePixelRatioF())));
        row->addWidget(icon);
        auto* label = new ThemeText(text, Brand::uiFont(12), ThemeText::Tone::primary, this);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(label, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(ThemePaint::continuousRect(QRectF(rect()), 12), Brand::withOpacity(Brand::amber(), 0.12));
    }
};

} // namespace

QString AgentsView::installWarningText(const QString& applicationPath) {
    return QStringLiteral("Install ") + AppInfo::name +
           QStringLiteral(" (under /usr, /opt or ~/.local) before connecting. Connections point at this copy (") +
           homeAbbreviated(applicationPath) + QStringLiteral(").");
}

AgentsView::AgentsView(QWidget* parent) : QWidget(parent) {
    m_model = new AgentsPageModel(this);
    AgentAccess& access = AgentAccess::shared();
    AgentServer& server = AgentServer::shared();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(m_scroll);

    auto* content = new QWidget;
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(32, 40, 32, 32);
    page->setSpacing(0);

    // The hero.
    m_hero = new AgentsHero(content);
    m_hero->setAgentsOn(access.enabled());
    m_hero->setLive(!server.sessions().empty());
    connect(m_hero, &AgentsHero::switchToggled, this, [](bool on) { AgentAccess::shared().setEnabled(on); });
    connect(&access, &AgentAccess::changed, m_hero, [this] { m_hero->setAgentsOn(AgentAccess::shared().enabled()); });
    page->addWidget(m_hero);
    // The room below the hero for its shadow is the gap to the next section.
    auto* column = new QVBoxLayout;
    column->setSpacing(26);
    page->addLayout(column);

    // The live sessions.
    m_live = new LiveSessionsSection(content);
    column->addWidget(m_live);

    // The client apps.
    column->addWidget(connectSection(content));

    // What agents can see and may do, side by side.
    auto* pair = new QHBoxLayout;
    pair->setSpacing(16);
    pair->addWidget(AccessCards::visibilityCard(access, content), 1, Qt::AlignTop);
    pair->addWidget(AccessCards::permissionsCard(access, content), 1, Qt::AlignTop);
    column->addLayout(pair);

    // Approved apps, sample requests, activity, tools.
    m_approved = new ApprovedAppsCard(access, server, content);
    column->addWidget(m_approved);
    m_prompts = new PromptIdeas(content);
    column->addWidget(m_prompts);
    m_activity = new ActivityCard(access, content);
    column->addWidget(m_activity);
    m_capabilities = new CapabilitiesCard(content);
    column->addWidget(m_capabilities);
    page->addStretch(1);
    m_scroll->setWidget(content);

    connect(&server, &AgentServer::sessionsChanged, this, [this] { followServer(); });
    connect(m_model, &AgentsPageModel::statusesChanged, this, [this] { applyModel(); });
    connect(m_model, &AgentsPageModel::busyChanged, this, [this] { applyModel(); });
    connect(m_model, &AgentsPageModel::messageChanged, this, [this] { applyModel(); });
    applyModel();
}

AgentsView::~AgentsView() = default;

QWidget* AgentsView::connectSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SectionHeader(QStringLiteral("Connect an app"),
                                        QStringLiteral("One click adds Framelux to the app's MCP servers. Nothing is sent anywhere.")));
    if (!AgentClientInstaller::isInApplications()) {
        QString app = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        if (app.isEmpty()) app = QCoreApplication::applicationFilePath();
        m_warning = new WarningBox(installWarningText(app), section);
        column->addWidget(m_warning);
    }
    auto* grid = new AdaptiveGrid(230, 340, 14);
    for (const AgentClient client : allCases<AgentClient>()) {
        auto* card = new ClientCard(client, section);
        card->setObjectName(QStringLiteral("client.") + toRaw(client));
        connect(card, &ClientCard::connectRequested, m_model, &AgentsPageModel::connectClient);
        connect(card, &ClientCard::disconnectRequested, m_model, &AgentsPageModel::disconnectClient);
        m_cards[client] = card;
        grid->addWidget(card);
    }
    column->addLayout(grid);

    // Any other MCP app: the bridge's path and the two texts to paste.
    auto* other = new GlassCard(14, 16, section);
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(iconTile(QStringLiteral("curlybraces"), {Brand::ink(), Brand::blue()}, 34, 0.46 * 34));
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    names->addWidget(new ThemeText(QStringLiteral("Any other MCP app"), Brand::uiFont(13, QFont::Bold), ThemeText::Tone::primary, body));
    m_bridge = new PathLabel(AgentClientInstaller::bridgePath(), body);
    m_bridge->setObjectName(QStringLiteral("bridgePath"));
    names->addWidget(m_bridge);
    row->addLayout(names, 1);
    row->addWidget(new CopyButton(QStringLiteral("Copy JSON"), AgentClientInstaller::configSnippet(), body));
    row->addWidget(new CopyButton(QStringLiteral("Copy CLI command"), AgentClientInstaller::claudeCodeCommand(), body));
    other->setContent(body);
    column->addWidget(other);
    return section;
}

void AgentsView::applyModel() {
    const auto& message = m_model->message();
    for (const auto& [client, card] : m_cards) {
        std::optional<ClientCard::Note> note;
        if (message && message->client == client) note = ClientCard::Note{message->text, message->ok};
        card->setState(m_model->status(client), m_model->busy() == client, note);
    }
}

void AgentsView::followServer() {
    m_live->sync();
    m_hero->setLive(!AgentServer::shared().sessions().empty());
}

void AgentsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_model->start();
}

void AgentsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_model->stop();
}
