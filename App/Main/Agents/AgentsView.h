#pragma once
// The agents page: the hero with the master switch, the live sessions, the
// client apps to connect, the access cards, sample requests, the activity
// log and the tools an agent gets. It shows AgentAccess and AgentServer as
// they are and keeps only the page's own state (AgentsPageModel), which
// starts afresh each time the page is shown.

#include "Agent/AgentClient.h"

#include <QWidget>
#include <map>

class AccessCardsRow;
class ActivityCard;
class AgentsHero;
class AgentsPageModel;
class ApprovedAppsCard;
class CapabilitiesCard;
class ClientCard;
class LiveSessionsSection;
class PromptIdeas;
class QLabel;
class QScrollArea;

class AgentsView : public QWidget {
    Q_OBJECT
public:
    explicit AgentsView(QWidget* parent = nullptr);
    ~AgentsView() override;

    AgentsPageModel& model() const { return *m_model; }
    AgentsHero* hero() const { return m_hero; }
    LiveSessionsSection* liveSessions() const { return m_live; }
    ClientCard* clientCard(AgentClient client) const { return m_cards.at(client); }
    QWidget* installWarning() const { return m_warning; }
    QLabel* bridgeLabel() const { return m_bridge; }
    ApprovedAppsCard* approvedCard() const { return m_approved; }
    ActivityCard* activityCard() const { return m_activity; }
    PromptIdeas* promptIdeas() const { return m_prompts; }
    CapabilitiesCard* capabilities() const { return m_capabilities; }
    QScrollArea* scrollArea() const { return m_scroll; }

    // The warning shown when this copy does not run from an installed place.
    static QString installWarningText(const QString& applicationPath);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* connectSection(QWidget* parent);
    void applyModel();
    void followServer();

    AgentsPageModel* m_model;
    QScrollArea* m_scroll;
    AgentsHero* m_hero;
    LiveSessionsSection* m_live;
    std::map<AgentClient, ClientCard*> m_cards;
    QWidget* m_warning = nullptr;
    QLabel* m_bridge = nullptr;
    ApprovedAppsCard* m_approved;
    ActivityCard* m_activity;
    PromptIdeas* m_prompts;
    CapabilitiesCard* m_capabilities;
};
