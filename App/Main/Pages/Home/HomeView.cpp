#include "Main/Pages/Home/HomeView.h"

#include "Agent/AgentServer.h"
#include "Agent/MCPSession.h"
#include "History/HistoryEvents.h"
#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "Main/Brand.h"
#include "Main/MainNavigation.h"
#include "Main/Pages/Home/CaptureTiles.h"
#include "Main/Pages/Home/HomeWidgets.h"
#include "Main/Pages/Home/RecentCard.h"
#include "Main/Pages/Home/RecentStrip.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"
#include "Platform/Clock.h"
#include "Platform/PlatformWords.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <cmath>
#include <QtConcurrent/QtConcurrent>

namespace {

// A scroll view without indicators or background. The recent strip
// scrolls sideways with a sideways wheel or swipe; an upright wheel goes on
// to the page.
QScrollArea* clearScrollArea(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    return scroll;
}

} // namespace

HomeView::HomeView(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = clearScrollArea(this);
    outer->addWidget(m_scroll);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 40, 32, 32);
    column->setSpacing(26);

    m_header = new HomeHeader(content);
    column->addWidget(m_header);

    m_grid = new CaptureGrid(content);
    column->addWidget(m_grid);

    // The recent strip; filled by the first listing.
    auto* stripBox = new QWidget(content);
    m_stripColumn = new QVBoxLayout(stripBox);
    m_stripColumn->setContentsMargins(0, 0, 0, 0);
    m_stripColumn->setSpacing(12);
    auto* allCaptures = new SoftButton(QStringLiteral("All captures"));
    allCaptures->setSymbol(QStringLiteral("arrow.right"));
    connect(allCaptures, &QAbstractButton::clicked, this,
            [] { MainNavigation::shared().setSection(MainSection::library); });
    m_allCaptures = allCaptures;
    m_recentHeader = new SectionHeader(QStringLiteral("Recent captures"), std::nullopt, m_allCaptures);
    m_stripColumn->addWidget(m_recentHeader);
    m_strip = new QWidget(stripBox);
    m_strip->setFixedHeight(RecentCard::kHeight + 20);
    m_stripColumn->addWidget(m_strip);
    column->addWidget(stripBox);

    // The library's numbers beside the agent card.
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    auto* stats = new QVBoxLayout;
    stats->setSpacing(12);
    stats->addWidget(new SectionHeader(QStringLiteral("Your library"),
                                       platformText(QStringLiteral("Stored on this Mac, nothing in the cloud"))));
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    const auto rgb = [](double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); };
    const struct {
        const char* label;
        const char* symbol;
        QList<QColor> colors;
    } stat[] = {
        {"Captures", "photo.on.rectangle.angled", {Brand::blue(), Brand::sky()}},
        {"Recordings", "play.rectangle.fill", {Brand::violet(), rgb(0.8, 0.5, 0.98)}},
        {"Searchable", "text.magnifyingglass", {rgb(0.1, 0.6, 0.55), Brand::mint()}},
        {"Kept", "pin.fill", {Brand::coral(), Brand::amber()}},
    };
    for (const auto& s : stat) {
        auto* tile = new StatTile(QString::fromLatin1(s.label), QString::fromLatin1(s.symbol), s.colors);
        tiles->addWidget(tile);
        m_stats << tile;
    }
    stats->addLayout(tiles);
    stats->addStretch(1);
    row->addLayout(stats, 1);
    m_agentCard = new AgentCard(content);
    row->addWidget(m_agentCard, 0, Qt::AlignTop);
    column->addLayout(row);

    m_tips = new TipCarousel(nullptr, content);
    column->addWidget(m_tips);
    column->addStretch(1);
    m_scroll->setWidget(content);

    // The index may still be reading its file: its figures come when it lands.
    const HistoryIndex& index = HistoryIndex::shared();
    m_recordCount = index.isLoaded() ? index.records().size() : 0;
    connect(&HistoryEvents::shared(), &HistoryEvents::historyChanged, this, [this] { reload(); });
    connect(&HistoryIndex::shared(), &HistoryIndex::recordsChanged, this, [this] { followIndex(); });
    connect(&AgentServer::shared(), &AgentServer::sessionsChanged, this, [this] { followSessions(); });
    // A session's name is known only once its client has said hello.
    connect(&AgentServer::shared(), &AgentServer::changed, this, [this] { followSessions(); });
    followSessions();
}

QString HomeView::greeting() const { return HomeHeader::greetingNow(); }

QWidget* HomeView::connectedPill() const { return m_header->pill()->isVisibleTo(m_header) ? m_header->pill() : nullptr; }

QString HomeView::connectedPillText() const { return m_header->pillText(); }

bool HomeView::showsEmptyRecent() const { return dynamic_cast<EmptyRecent*>(m_strip) != nullptr; }

bool HomeView::showsRecentSubtitle() const { return m_loaded && !m_recent.isEmpty(); }

void HomeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) reload();
}

void HomeView::reload() {
    // The listing reads the whole folder: off the GUI thread. Only the
    // answer to the newest request is shown.
    const quint64 generation = ++m_generation;
    HistoryManager* history = &HistoryManager::shared();
    auto* watcher = new QFutureWatcher<Home::FolderSummary>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation == m_generation) apply(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([history] { return Home::summarize(history->allItems()); }));
}

void HomeView::apply(const Home::FolderSummary& summary) {
    const bool stripChanged = !m_loaded || summary.recent != m_recent;
    const bool subtitleChanged = !m_loaded || summary.recent.isEmpty() != m_recent.isEmpty();
    m_loaded = true;
    m_recent = summary.recent;
    m_totals.captures = summary.captures;
    m_totals.recordings = summary.recordings;
    if (const HistoryIndex& index = HistoryIndex::shared(); index.isLoaded()) {
        m_recordCount = index.records().size();
        Home::countRecords(index.records(), m_totals);
    }
    const qint64 values[] = {m_totals.captures, m_totals.recordings, m_totals.withText, m_totals.kept};
    for (int i = 0; i < m_stats.size(); ++i) m_stats[i]->setValue(values[i]);

    if (subtitleChanged) {
        // The subtitle shows only while there is something to click.
        auto* header = new SectionHeader(
            QStringLiteral("Recent captures"),
            m_recent.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("Click to open · hover for quick actions")),
            m_allCaptures);
        delete m_stripColumn->replaceWidget(m_recentHeader, header);
        delete m_recentHeader;
        m_recentHeader = header;
        m_allCaptures->show();
        header->show();
    }
    if (stripChanged) rebuildStrip();
    emit reloaded();
}

QList<RecentCard*> HomeView::recentCards() const { return m_recentRow ? m_recentRow->cards() : QList<RecentCard*>{}; }

void HomeView::rebuildStrip() {
    if (m_recent.isEmpty()) {
        if (!showsEmptyRecent()) replaceStrip(new EmptyRecent);
        return;
    }
    if (!m_recentRow) {
        // Cards of files still in the strip keep their thumbnails: the row
        // stays while the list has something in it.
        QScrollArea* scroll = clearScrollArea(nullptr);
        scroll->setWidgetResizable(false);
        scroll->setFixedHeight(RecentCard::kHeight + 2 * RecentStrip::kPadding);
        auto* row = new RecentStrip;
        scroll->setWidget(row);
        replaceStrip(scroll);
        m_recentRow = row;
    }
    m_recentRow->setPaths(m_recent);
}

void HomeView::replaceStrip(QWidget* strip) {
    delete m_stripColumn->replaceWidget(m_strip, strip);
    m_strip->deleteLater();
    m_strip = strip;
    m_recentRow = nullptr;
    m_strip->show();
}

void HomeView::followIndex() {
    // A new or removed record reloads (the stored records landing too); a
    // changed record only redraws the cards' captions.
    if (HistoryIndex::shared().records().size() != m_recordCount) {
        m_recordCount = HistoryIndex::shared().records().size();
        reload();
        return;
    }
    for (RecentCard* card : recentCards()) card->update();
    update();
}

void HomeView::followSessions() {
    QStringList names;
    for (const auto& session : AgentServer::shared().sessions()) names << session->displayName();
    if (names == m_sessions && m_sessionsFollowed) return;
    m_sessionsFollowed = true;
    m_sessions = names;
    m_header->setFirstSession(m_sessions.isEmpty() ? QString() : m_sessions.first());
    m_agentCard->setSessions(m_sessions);
}
