#pragma once
// What the agents page keeps of its own while it is shown: the last known
// state of each client app, the client whose connect is running and the
// outcome of the last connect or disconnect. States are read off the GUI
// thread when the page is shown and every 4 s while it stays shown; a tick
// while a reading runs is skipped, and a reading that a newer one replaced
// (or that finishes after the page has gone) is dropped. Connects and
// disconnects run one after another, in the order they were asked for.

#include "Agent/AgentClient.h"
#include "Agent/AgentClientInstaller.h"
#include "Platform/Clock.h"

#include <QObject>
#include <deque>
#include <map>
#include <memory>
#include <optional>

class AgentsPageModel : public QObject {
    Q_OBJECT
public:
    using Status = AgentClientInstaller::Status;
    static constexpr qint64 refreshMs = 4000;

    struct Message {
        AgentClient client;
        QString text;
        bool ok;
        bool operator==(const Message&) const = default;
    };

    explicit AgentsPageModel(QObject* parent = nullptr);
    ~AgentsPageModel() override;

    // Reads the states now and then every refreshMs until stop().
    void start();
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

    const std::map<AgentClient, Status>& statuses() const { return m_statuses; }
    // A client not read yet counts as not connected.
    Status status(AgentClient client) const;
    std::optional<AgentClient> busy() const { return m_busy; }
    const std::optional<Message>& message() const { return m_message; }
    // Whether this client has a connect or disconnect waiting or running.
    bool isQueued(AgentClient client) const;

    void connectClient(AgentClient client);
    void disconnectClient(AgentClient client);
    // Reads every client's state (skipped while a reading runs).
    void reload();

    // The note after a disconnect.
    static QString disconnectedText(AgentClient client);

signals:
    void statusesChanged();
    void busyChanged();
    void messageChanged();
    // After each reading that was applied, changed or not.
    void reloaded();

private:
    struct Job {
        AgentClient client;
        bool connect;
    };
    void startReading();
    void runNext();
    void setMessage(Message message);

    std::map<AgentClient, Status> m_statuses;
    std::optional<AgentClient> m_busy;
    std::optional<Message> m_message;
    std::deque<Job> m_jobs;
    bool m_jobRunning = false;
    bool m_reading = false;
    quint64 m_generation = 0;
    TimerHandle m_timer;
    // Cleared when the page goes, so answers that come later are dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
