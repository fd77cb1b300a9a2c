#pragma once
// The home page: a greeting, the capture tiles, the newest captures, four
// numbers about the library, a card about AI agents and a rotating tip.
// It reads the history folder (off the GUI thread), the history index and
// the agent server, and keeps nothing of its own.

#include "Main/Pages/Home/HomeModel.h"
#include "Main/Pages/Home/RecentStrip.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class AgentCard;
class CaptureGrid;
class HomeHeader;
class QBoxLayout;
class QScrollArea;
class RecentCard;
class SectionHeader;
class StatTile;
class ThumbnailStore;
class TipCarousel;

class HomeView : public QWidget {
    Q_OBJECT
public:
    explicit HomeView(QWidget* parent = nullptr);

    // What the page shows now.
    QString greeting() const;
    const QStringList& recent() const { return m_recent; }
    const Home::Totals& totals() const { return m_totals; }
    bool hasLoaded() const { return m_loaded; }
    QStringList sessionNames() const { return m_sessions; }
    bool showsEmptyRecent() const;
    bool showsRecentSubtitle() const;

    CaptureGrid* captureGrid() const { return m_grid; }
    AgentCard* agentCard() const { return m_agentCard; }
    TipCarousel* tips() const { return m_tips; }
    QList<RecentCard*> recentCards() const;
    RecentStrip* recentStrip() const { return m_recentRow; }
    QList<StatTile*> statTiles() const { return m_stats; }
    QWidget* allCapturesButton() const { return m_allCaptures; }
    QWidget* connectedPill() const;
    QString connectedPillText() const;

signals:
    // After each folder listing has been applied.
    void reloaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void reload();
    void apply(const Home::FolderSummary& summary);
    void followSessions();
    void followIndex();
    void rebuildStrip();
    void replaceStrip(QWidget* strip);

    QStringList m_recent;
    Home::Totals m_totals;
    QStringList m_sessions;
    bool m_sessionsFollowed = false;
    bool m_loaded = false;
    quint64 m_generation = 0;
    qsizetype m_recordCount = 0;

    QScrollArea* m_scroll;
    HomeHeader* m_header;
    CaptureGrid* m_grid;
    QBoxLayout* m_stripColumn;
    SectionHeader* m_recentHeader = nullptr;
    QWidget* m_allCaptures;
    QWidget* m_strip = nullptr;
    QPointer<RecentStrip> m_recentRow;
    QList<StatTile*> m_stats;
    AgentCard* m_agentCard;
    TipCarousel* m_tips;
};
