#include "Agent/AgentAccess.h"

#include "Agent/AgentJSON.h"
#include "Agent/AgentPrompt.h"
#include "Agent/ToolOutput.h"
#include "AppInfo.h"
#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Platform/SafeFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimeZone>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>
#include <nlohmann/json.hpp>

using json = nlohmann::json;
using Category = AgentAccess::Category;
using Policy = AgentAccess::Policy;
using ImageSharing = AgentAccess::ImageSharing;

namespace {

const QString kEnabled = QStringLiteral("agentEnabled");
const QString kSharing = QStringLiteral("agentImageSharing");
const QString kRedact = QStringLiteral("agentRedact");
const QString kAnnounce = QStringLiteral("agentAnnounce");
const QString kPolicies = QStringLiteral("agentPolicies");
const QString kClients = QStringLiteral("agentApprovedClients");

// Approval dates are stored as seconds since 2001-01-01 00:00:00 UTC, the
// reference date of the format these settings were first written in.
const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());

QString qs(const json& j) { return QString::fromStdString(j.get<std::string>()); }

QString internetDate(const QDateTime& d) {
    return d.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

// Whole seconds only: "2025-06-18T09:30:05Z" or with an offset.
std::optional<QDateTime> parseInternetDate(const QString& s) {
    static const QRegularExpression re(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!re.match(s).hasMatch()) return std::nullopt;
    QDateTime d = QDateTime::fromString(s, Qt::ISODate);
    if (!d.isValid()) return std::nullopt;
    return d.toUTC();
}

QCoro::Task<bool> askClientApproval(QString name, CancellationToken cancellation) {
    AgentPrompt::Request r;
    r.title = QStringLiteral("Allow \u201C") + name + QStringLiteral("\u201D to use ") + AppInfo::name +
              QStringLiteral("?");
    r.message = QStringLiteral("It will be able to take screenshots, read text on screen, edit and export your "
                               "captures, and record the screen when you say so. You can change this any time in ") +
                AppInfo::name + QStringLiteral(" \u25B8 AI Agents.");
    r.symbol = QStringLiteral("sparkles");
    r.allowTitle = QStringLiteral("Allow");
    const AgentPrompt::Choice c = co_await AgentPrompt::ask(std::move(r), std::move(cancellation));
    co_return c != AgentPrompt::Choice::deny;
}

} // namespace

AgentAccess& AgentAccess::shared() {
    static AgentAccess* access = new AgentAccess();
    return *access;
}

AgentAccess::AgentAccess() {
    Defaults& d = Defaults::shared();
    d.registerDefaults({{kEnabled, true}, {kSharing, QStringLiteral("full")}, {kRedact, true}, {kAnnounce, true}});
    m_enabled = d.boolean(kEnabled);
    m_redact = d.boolean(kRedact);
    m_announce = d.boolean(kAnnounce);
    const auto sharing = d.string(kSharing);
    m_imageSharing = sharing == QLatin1String("textOnly") ? ImageSharing::textOnly
                     : sharing == QLatin1String("none")   ? ImageSharing::none
                                                           : ImageSharing::full;
    loadPolicies();
    loadClients();
    loadActivity();
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AgentAccess::flushActivity);
}

QString AgentAccess::title(Category c) {
    switch (c) {
    case Category::capture: return QStringLiteral("See the screen");
    case Category::record: return QStringLiteral("Record the screen");
    case Category::history: return QStringLiteral("Browse capture history");
    case Category::manage: return QStringLiteral("Delete captures & change settings");
    }
    return {};
}

QString AgentAccess::detail(Category c) {
    switch (c) {
    case Category::capture: return QStringLiteral("Screenshots, scrolling captures and reading text on screen.");
    case Category::record: return QStringLiteral("Video and GIF recordings, with or without audio.");
    case Category::history: return QStringLiteral("Search and open captures you took earlier.");
    case Category::manage: return QStringLiteral("Deleting or renaming captures and changing Framelux's options.");
    }
    return {};
}

QString AgentAccess::symbol(Category c) {
    switch (c) {
    case Category::capture: return QStringLiteral("camera.viewfinder");
    case Category::record: return QStringLiteral("record.circle");
    case Category::history: return QStringLiteral("clock.arrow.circlepath");
    case Category::manage: return QStringLiteral("slider.horizontal.3");
    }
    return {};
}

Policy AgentAccess::defaultPolicy(Category c) {
    return c == Category::record || c == Category::manage ? Policy::ask : Policy::allow;
}

QString AgentAccess::title(Policy p) {
    switch (p) {
    case Policy::allow: return QStringLiteral("Allow");
    case Policy::ask: return QStringLiteral("Ask every time");
    case Policy::off: return QStringLiteral("Off");
    }
    return {};
}

QString AgentAccess::title(ImageSharing s) {
    switch (s) {
    case ImageSharing::full: return QStringLiteral("Images");
    case ImageSharing::textOnly: return QStringLiteral("Text only");
    case ImageSharing::none: return QStringLiteral("File paths only");
    }
    return {};
}

QString AgentAccess::switchedOffText() {
    return QStringLiteral("AI agents are turned off in Framelux. The user can turn them on in Framelux \u25B8 AI Agents.");
}

void AgentAccess::setEnabled(bool on) {
    m_enabled = on;
    Defaults::shared().set(kEnabled, on);
    emit changed();
}

void AgentAccess::setImageSharing(ImageSharing s) {
    m_imageSharing = s;
    Defaults::shared().set(kSharing, toRaw(s));
    emit changed();
}

void AgentAccess::setRedactForAgents(bool on) {
    m_redact = on;
    Defaults::shared().set(kRedact, on);
    emit changed();
}

void AgentAccess::setAnnounce(bool on) {
    m_announce = on;
    Defaults::shared().set(kAnnounce, on);
    emit changed();
}

void AgentAccess::loadPolicies() {
    QVariantMap stored;
    const QVariant v = Defaults::shared().object(kPolicies);
    if (v.typeId() == QMetaType::QVariantMap) {
        stored = v.toMap();
        for (const QVariant& e : stored)
            if (e.typeId() != QMetaType::QString) {
                stored.clear();
                break;
            }
    }
    for (Category c : allCases<Category>()) {
        const auto p = fromRaw<Policy>(stored.value(toRaw(c)).toString());
        m_policies[c] = p.value_or(defaultPolicy(c));
    }
}

void AgentAccess::savePolicies() {
    QVariantMap map;
    for (const auto& [c, p] : m_policies) map.insert(toRaw(c), toRaw(p));
    Defaults::shared().set(kPolicies, map);
}

AgentAccess::Policy AgentAccess::policy(Category c) const {
    auto it = m_policies.find(c);
    return it == m_policies.end() ? defaultPolicy(c) : it->second;
}

void AgentAccess::setPolicy(Policy p, Category c) {
    m_policies[c] = p;
    savePolicies();
    emit changed();
}

void AgentAccess::loadClients() {
    // Stored as a JSON array (text); dates as seconds since the reference date.
    const auto text = Defaults::shared().string(kClients);
    if (!text) return;
    try {
        const json arr = json::parse(text->toStdString());
        if (!arr.is_array()) return;
        std::vector<ApprovedClient> list;
        for (const json& o : arr) {
            ApprovedClient c;
            c.key = qs(o.at("key"));
            c.name = qs(o.at("name"));
            if (o.contains("host") && !o.at("host").is_null()) c.host = qs(o.at("host"));
            c.approvedAt = kReferenceDate.addMSecs(qint64(o.at("approvedAt").get<double>() * 1000.0));
            list.push_back(std::move(c));
        }
        m_clients = std::move(list);
    } catch (const std::exception&) {
        m_clients.clear();
    }
}

void AgentAccess::saveClients() {
    json arr = json::array();
    for (const auto& c : m_clients) {
        json o = {{"key", AgentJSON::text(c.key)}, {"name", AgentJSON::text(c.name)},
                  {"approvedAt", double(kReferenceDate.msecsTo(c.approvedAt)) / 1000.0}};
        if (c.host) o["host"] = AgentJSON::text(*c.host);
        arr.push_back(std::move(o));
    }
    Defaults::shared().set(kClients, QString::fromStdString(arr.dump()));
}

bool AgentAccess::isApproved(const QString& key) const {
    return std::any_of(m_clients.begin(), m_clients.end(), [&](const ApprovedClient& c) { return c.key == key; });
}

void AgentAccess::approve(const QString& key, const QString& name, const std::optional<QString>& host) {
    if (isApproved(key)) return;
    m_clients.push_back({key, name, host, Clock::current().now().toUTC()});
    saveClients();
    emit changed();
}

void AgentAccess::revoke(const QString& key) {
    std::erase_if(m_clients, [&](const ApprovedClient& c) { return c.key == key; });
    saveClients();
    emit changed();
}

QString AgentAccess::activityPath() const { return Paths::dataFolder() + QStringLiteral("/agent-activity.json"); }

namespace {

// The log as the file holds it, each entry cut like a new one; empty when
// the file is missing, too large or unreadable. Any thread.
std::vector<AgentAccess::ActivityEntry> readActivity(const QString& path) {
    const std::optional<QByteArray> bytes = SafeFiles::readRegularFile(path, AgentAccess::kMaxActivityFileBytes);
    if (!bytes) return {};
    try {
        const json arr = json::parse(bytes->toStdString());
        if (!arr.is_array()) return {};
        std::vector<AgentAccess::ActivityEntry> list;
        for (const json& o : arr) {
            AgentAccess::ActivityEntry e;
            e.id = qs(o.at("id"));
            const auto date = parseInternetDate(qs(o.at("date")));
            if (!date || QUuid::fromString(e.id).isNull()) return {}; // the whole log is unreadable
            e.date = *date;
            e.client = ToolOutput::shortened(qs(o.at("client")), ToolOutput::maxQuotedLength);
            e.tool = ToolOutput::shortened(qs(o.at("tool")), ToolOutput::maxQuotedLength);
            e.summary = ToolOutput::shortened(qs(o.at("summary")), AgentAccess::kMaxSummaryLength);
            e.outcome = ToolOutput::shortened(qs(o.at("outcome")), ToolOutput::maxQuotedLength);
            list.push_back(std::move(e));
            if (list.size() == size_t(AgentAccess::kMaxActivity)) break;
        }
        return list;
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

void AgentAccess::loadActivity() {
    // A large or slow file must not hold up the first call (or the window
    // that shows the log).
    auto* watcher = new QFutureWatcher<std::vector<ActivityEntry>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        activityRead(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([path = activityPath()] { return readActivity(path); }));
}

void AgentAccess::activityRead(std::vector<ActivityEntry> read) {
    m_activityLoaded = true;
    if (!m_activityCleared && !read.empty()) {
        m_activity.insert(m_activity.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
        if (m_activity.size() > size_t(kMaxActivity)) m_activity.resize(kMaxActivity);
        emit activityChanged();
    }
    if (std::exchange(m_saveAfterLoad, false)) scheduleActivitySave();
}

void AgentAccess::addActivity(const QString& client, const QString& tool, const QString& summary,
                              const QString& outcome) {
    ActivityEntry e;
    e.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QDateTime now = Clock::current().now().toUTC();
    e.date = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), QTimeZone::utc());
    e.client = ToolOutput::shortened(client, ToolOutput::maxQuotedLength);
    e.tool = ToolOutput::shortened(tool, ToolOutput::maxQuotedLength);
    e.summary = ToolOutput::shortened(summary, kMaxSummaryLength);
    e.outcome = outcome;
    m_activity.insert(m_activity.begin(), std::move(e));
    if (m_activity.size() > size_t(kMaxActivity)) m_activity.resize(kMaxActivity);
    emit activityChanged();
    scheduleActivitySave();
}

void AgentAccess::clearActivity() {
    m_activityCleared = !m_activityLoaded; // what is still being read is dropped too
    m_activity.clear();
    emit activityChanged();
    scheduleActivitySave();
}

void AgentAccess::scheduleActivitySave() {
    if (!m_activityLoaded) {
        m_saveAfterLoad = true; // saving now would lose what is being read
        return;
    }
    m_saveActivityTask.cancel();
    m_pendingActivity = m_activity;
    m_saveActivityTask = Clock::current().schedule(500, [this] { flushActivity(); });
}

void AgentAccess::flushActivity() {
    if (m_saveAfterLoad && m_activityCleared) {
        // Cleared before the file was read: the empty log is what stands.
        m_saveAfterLoad = false;
        m_pendingActivity = m_activity;
    }
    m_saveActivityTask.cancel();
    if (auto snapshot = std::exchange(m_pendingActivity, std::nullopt)) writeActivity(*snapshot);
}

void AgentAccess::writeActivity(const std::vector<ActivityEntry>& snapshot) {
    json arr = json::array();
    for (const auto& e : snapshot) {
        json o;
        o["id"] = AgentJSON::text(e.id);
        o["date"] = AgentJSON::text(internetDate(e.date));
        o["client"] = AgentJSON::text(e.client);
        o["tool"] = AgentJSON::text(e.tool);
        o["summary"] = AgentJSON::text(e.summary);
        o["outcome"] = AgentJSON::text(e.outcome);
        arr.push_back(std::move(o));
    }
    QDir().mkpath(QFileInfo(activityPath()).absolutePath());
    QSaveFile f(activityPath());
    if (!f.open(QIODevice::WriteOnly)) return;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner); // private, like the data folder
    f.write(QByteArray::fromStdString(arr.dump()));
    if (f.commit()) emit activitySaved();
}

QCoro::Task<std::optional<QString>> AgentAccess::authorizeClient(AgentCaller& session) {
    if (!m_enabled) co_return switchedOffText();
    const QString key = session.approvalKey();
    if (isApproved(key)) co_return std::nullopt;
    if (session.isDenied())
        co_return QStringLiteral("The user did not allow ") + session.displayName() +
            QStringLiteral(" to use Framelux. They can allow it in Framelux \u25B8 AI Agents.");
    // The prompt is a plain function of its arguments: no captures live in a
    // coroutine frame, and no temporaries sit inside the co_await expression.
    // It closes when the session's connection does: nobody is left to use
    // the answer.
    AgentCaller::ApprovalPrompt prompt = [name = session.displayName()](CancellationToken cancellation) {
        return askClientApproval(name, std::move(cancellation));
    };
    const bool allowed = co_await session.awaitApproval(std::move(prompt));
    if (allowed) {
        approve(session.approvalKey(), session.displayName(), session.hostAppName());
        co_return std::nullopt;
    }
    co_return QStringLiteral("The user did not allow ") + session.displayName() + QStringLiteral(" to use Framelux.");
}

QCoro::Task<std::optional<QString>> AgentAccess::authorize(Category category, QString action, AgentCaller& session,
                                                           CancellationToken cancellation) {
    switch (policy(category)) {
    case Policy::allow: co_return std::nullopt;
    case Policy::off:
        co_return title(category) + QStringLiteral(" is turned off for AI agents in Framelux \u25B8 AI Agents.");
    case Policy::ask: break;
    }
    AgentPrompt::Request r;
    r.title = session.displayName() + QStringLiteral(" wants to ") + action;
    r.message = detail(category);
    r.symbol = symbol(category);
    r.allowTitle = QStringLiteral("Allow Once");
    r.alwaysTitle = QStringLiteral("Always Allow");
    const AgentPrompt::Choice choice = co_await AgentPrompt::ask(std::move(r), std::move(cancellation));
    switch (choice) {
    case AgentPrompt::Choice::deny: co_return QStringLiteral("The user declined: ") + action + QStringLiteral(".");
    case AgentPrompt::Choice::allowOnce: co_return std::nullopt;
    case AgentPrompt::Choice::allowAlways:
        setPolicy(Policy::allow, category);
        co_return std::nullopt;
    }
    co_return std::nullopt;
}
