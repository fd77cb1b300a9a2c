#pragma once
// Everything the user decides about AI agents: the master switch, a policy
// per category of action, image sharing, redaction, announcements, the
// approved client apps and the activity log. It answers the two questions
// every tool call passes: may this client use Framelux at all, and may it do
// this kind of thing now. Each answer is nothing (go on) or one sentence
// addressed to the agent.

#include "Platform/Clock.h"
#include "Platform/Task.h"
#include "Base/RawEnum.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// What access control needs of one MCP session.
class AgentCaller {
public:
    virtual ~AgentCaller() = default;
    virtual QString approvalKey() const = 0;
    virtual QString displayName() const = 0;
    virtual std::optional<QString> hostAppName() const = 0;
    virtual bool isDenied() const = 0;
    // Runs the approval prompt at most once at a time for this session;
    // concurrent callers share its answer, and a refusal marks the session
    // denied. The token fires when the session's connection closes.
    using ApprovalPrompt = std::function<QCoro::Task<bool>(CancellationToken)>;
    virtual QCoro::Task<bool> awaitApproval(ApprovalPrompt prompt) = 0;
};

namespace AgentAccessTypes {
enum class Category { capture, record, history, manage };
enum class Policy { allow, ask, off };
enum class ImageSharing { full, textOnly, none };
} // namespace AgentAccessTypes

FL_RAW_ENUM(AgentAccessTypes::Category, {AgentAccessTypes::Category::capture, "capture"},
            {AgentAccessTypes::Category::record, "record"}, {AgentAccessTypes::Category::history, "history"},
            {AgentAccessTypes::Category::manage, "manage"})
FL_RAW_ENUM(AgentAccessTypes::Policy, {AgentAccessTypes::Policy::allow, "allow"},
            {AgentAccessTypes::Policy::ask, "ask"}, {AgentAccessTypes::Policy::off, "off"})
FL_RAW_ENUM(AgentAccessTypes::ImageSharing, {AgentAccessTypes::ImageSharing::full, "full"},
            {AgentAccessTypes::ImageSharing::textOnly, "textOnly"}, {AgentAccessTypes::ImageSharing::none, "none"})

class AgentAccess : public QObject {
    Q_OBJECT
public:
    using Category = AgentAccessTypes::Category;
    using Policy = AgentAccessTypes::Policy;
    using ImageSharing = AgentAccessTypes::ImageSharing;

    struct ApprovedClient {
        QString key;
        QString name;
        std::optional<QString> host;
        QDateTime approvedAt;
        bool operator==(const ApprovedClient&) const = default;
    };

    struct ActivityEntry {
        QString id;          // upper-case UUID
        QDateTime date;      // UTC, whole seconds
        QString client;
        QString tool;
        QString summary;
        QString outcome;     // "ok", "denied" or "error"
    };

    static constexpr int kMaxActivity = 300;
    // An entry's summary is cut to this many characters (client and tool
    // names to maxQuotedLength), which keeps the log file small; a file past
    // kMaxActivityFileBytes is not read.
    static constexpr qsizetype kMaxSummaryLength = 500;
    static constexpr qint64 kMaxActivityFileBytes = 4 * 1024 * 1024;

    static AgentAccess& shared();
    // Tests make fresh instances over the current store and data folder.
    AgentAccess();

    static QString title(Category c);
    static QString detail(Category c);
    static QString symbol(Category c);
    static Policy defaultPolicy(Category c);
    static QString title(Policy p);
    static QString title(ImageSharing s);

    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    const std::map<Category, Policy>& policies() const { return m_policies; }
    Policy policy(Category c) const;
    void setPolicy(Policy p, Category c);
    ImageSharing imageSharing() const { return m_imageSharing; }
    void setImageSharing(ImageSharing s);
    bool redactForAgents() const { return m_redact; }
    void setRedactForAgents(bool on);
    bool announce() const { return m_announce; }
    void setAnnounce(bool on);

    const std::vector<ApprovedClient>& approvedClients() const { return m_clients; }
    bool isApproved(const QString& key) const;
    void approve(const QString& key, const QString& name, const std::optional<QString>& host);
    // Removes every approval with this key (the Agents page's revoke).
    void revoke(const QString& key);
    void saveClients();

    const std::vector<ActivityEntry>& activity() const { return m_activity; }
    // The log is read off the GUI thread when the instance is made; entries
    // added meanwhile come first, and nothing is saved before it is read.
    bool activityLoaded() const { return m_activityLoaded; }
    // Inserts at the front, keeps the newest 300 and schedules a save.
    void addActivity(const QString& client, const QString& tool, const QString& summary, const QString& outcome);
    void clearActivity();
    void scheduleActivitySave();
    // Writes a save that is still waiting for its half second at once (also
    // when the application quits).
    void flushActivity();
    QString activityPath() const;

    // nullopt: the client may use Framelux; otherwise the refusal sentence.
    QCoro::Task<std::optional<QString>> authorizeClient(AgentCaller& session);
    // nullopt: allowed; otherwise the refusal sentence. A prompt it shows
    // closes when `cancellation` fires (the call's client has gone).
    QCoro::Task<std::optional<QString>> authorize(Category category, QString action, AgentCaller& session,
                                                  CancellationToken cancellation = {});

    static QString switchedOffText();

signals:
    void changed();
    void activityChanged();
    void activitySaved();

private:
    void loadPolicies();
    void savePolicies();
    void loadClients();
    void loadActivity();
    void activityRead(std::vector<ActivityEntry> read);
    void writeActivity(const std::vector<ActivityEntry>& snapshot);

    bool m_enabled = true;
    std::map<Category, Policy> m_policies;
    ImageSharing m_imageSharing = ImageSharing::full;
    bool m_redact = true;
    bool m_announce = true;
    std::vector<ApprovedClient> m_clients;
    std::vector<ActivityEntry> m_activity;
    bool m_activityLoaded = false;
    bool m_activityCleared = false;
    bool m_saveAfterLoad = false;
    TimerHandle m_saveActivityTask;
    std::optional<std::vector<ActivityEntry>> m_pendingActivity;
};
