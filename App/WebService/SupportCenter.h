#pragma once
// The support center: the user's message thread with the support team, the
// public list of feature ideas with votes, and the count of unread team
// replies. The support page and the main window's sidebar observe it.

#include "Platform/Clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

struct SupportMessage {
    qint64 id = 0;
    bool fromTeam = false;   // written by the support team rather than the user
    QString body;
    std::optional<QDateTime> date;

    static SupportMessage fromJson(const QJsonObject& object);
    bool operator==(const SupportMessage&) const = default;
};

struct FeatureIdea {
    qint64 id = 0;
    QString title;
    QString details;
    QString status;          // "approved", "planned", "done", or another server word
    qint64 votes = 0;
    bool voted = false;      // this installation has voted for it
    bool mine = false;       // proposed from this installation

    static FeatureIdea fromJson(const QJsonObject& object);
    bool operator==(const FeatureIdea&) const = default;
};

class SupportCenter : public QObject {
    Q_OBJECT
public:
    static SupportCenter& shared();
    explicit SupportCenter(QObject* parent = nullptr);
    ~SupportCenter() override { m_timer.cancel(); }

    const QList<SupportMessage>& messages() const { return m_messages; }
    bool canSend() const { return m_canSend; }
    const QList<FeatureIdea>& ideas() const { return m_ideas; }
    bool loading() const { return m_loading; }
    // Whether the newest fetch of the ideas got the list: an empty list
    // then means there are none, not that the service could not be reached.
    bool ideasRead() const { return m_ideasRead; }
    const std::optional<QString>& error() const { return m_error; }
    int unread() const { return m_unread; }
    // The support page resets the error once shown.
    void setError(std::optional<QString> error);

    static inline const QString seenKey = QStringLiteral("supportSeenReply");
    static constexpr qint64 kPollMs = 1'800'000; // 30 minutes

    // Refreshes the thread now and then every 30 minutes.
    void startWatching();
    // Starts a refresh of the thread; markSeen when the user is looking at it.
    void refreshMessages(bool markSeen);
    // Starts a reload of the idea list.
    void refreshIdeas();
    // True when the server accepted the message.
    QCoro::Task<bool> send(QString body, QString email);
    // The server's confirmation text, if any.
    QCoro::Task<std::optional<QString>> submitIdea(QString title, QString details);
    // Flips this installation's vote for the idea, showing the change at once.
    void toggleVote(const FeatureIdea& idea);

signals:
    void messagesChanged();
    void canSendChanged();
    void ideasChanged();
    void loadingChanged();
    void errorChanged();
    void unreadChanged();

private:
    QCoro::Task<> doRefreshMessages(bool markSeen, quint64 generation);
    QCoro::Task<> doRefreshIdeas(quint64 generation);
    QCoro::Task<> doVote(qint64 id, bool vote, quint64 ticket);
    void setMessages(QList<SupportMessage> messages);
    void setCanSend(bool value);
    void setIdeas(QList<FeatureIdea> ideas);
    void setLoading(bool value);
    void setUnread(int value);

    QList<SupportMessage> m_messages;
    bool m_canSend = true;
    QList<FeatureIdea> m_ideas;
    bool m_loading = false;
    bool m_ideasRead = false;
    std::optional<QString> m_error;
    int m_unread = 0;
    TimerHandle m_timer;
    // The newest refresh of each kind started, and fetches of ideas running.
    quint64 m_messagesGeneration = 0;
    quint64 m_ideasGeneration = 0;
    int m_ideasRunning = 0;
    // Per idea, the number of its latest vote.
    QHash<qint64, quint64> m_voteTickets;
};
