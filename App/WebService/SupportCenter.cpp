#include "WebService/SupportCenter.h"

#include "Platform/Defaults.h"
#include "Platform/Task.h"
#include "WebService/Community.h"
#include "WebService/Usage.h"

#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>
#include <cmath>

namespace {

// JSON values read the way the web service's answers are meant: integers
// only from whole numbers, Booleans also from the numbers 0 and 1.
std::optional<qint64> readInteger(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e18) return std::nullopt;
    return qint64(d);
}

std::optional<bool> readBool(const QJsonValue& v) {
    if (v.isBool()) return v.toBool();
    if (v.isDouble() && (v.toDouble() == 0 || v.toDouble() == 1)) return v.toDouble() == 1;
    return std::nullopt;
}

QString readString(const QJsonValue& v) { return v.isString() ? v.toString() : QString(); }

// An internet date-time that must carry fractional seconds.
std::optional<QDateTime> readDate(const QJsonValue& v) {
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})\\.(\\d+)(Z|[+-]\\d{2}:\\d{2})$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(v.toString());
    if (!v.isString() || !m.hasMatch()) return std::nullopt;
    const QString millis = (m.captured(2) + QStringLiteral("00")).left(3);
    const QString zone = m.captured(3).toUpper();
    const QDateTime date = QDateTime::fromString(m.captured(1) + '.' + millis + zone, Qt::ISODateWithMs);
    if (!date.isValid()) return std::nullopt;
    return date.toUTC();
}

template <typename T>
QList<T> readList(const QJsonValue& v) {
    QList<T> out;
    if (!v.isArray()) return out;
    const QJsonArray array = v.toArray();
    // An element that is not an object reads as one of defaults; the rest stand.
    for (const QJsonValue& item : array) out.append(T::fromJson(item.toObject()));
    return out;
}

} // namespace

SupportMessage SupportMessage::fromJson(const QJsonObject& o) {
    SupportMessage m;
    m.id = readInteger(o.value(QStringLiteral("id"))).value_or(0);
    m.fromTeam = o.value(QStringLiteral("sender")).toString() == QLatin1String("team");
    m.body = readString(o.value(QStringLiteral("body")));
    m.date = readDate(o.value(QStringLiteral("created_at")));
    return m;
}

FeatureIdea FeatureIdea::fromJson(const QJsonObject& o) {
    FeatureIdea idea;
    idea.id = readInteger(o.value(QStringLiteral("id"))).value_or(0);
    idea.title = readString(o.value(QStringLiteral("title")));
    idea.details = readString(o.value(QStringLiteral("details")));
    idea.status = readString(o.value(QStringLiteral("status")));
    idea.votes = readInteger(o.value(QStringLiteral("votes"))).value_or(0);
    idea.voted = readBool(o.value(QStringLiteral("voted"))).value_or(false);
    idea.mine = readBool(o.value(QStringLiteral("mine"))).value_or(false);
    return idea;
}

SupportCenter& SupportCenter::shared() {
    static auto* center = new SupportCenter();
    return *center;
}

SupportCenter::SupportCenter(QObject* parent) : QObject(parent) {}

void SupportCenter::setError(std::optional<QString> error) {
    if (m_error == error) return;
    m_error = std::move(error);
    emit errorChanged();
}

void SupportCenter::setMessages(QList<SupportMessage> messages) {
    if (m_messages == messages) return;
    m_messages = std::move(messages);
    emit messagesChanged();
}

void SupportCenter::setCanSend(bool value) {
    if (m_canSend == value) return;
    m_canSend = value;
    emit canSendChanged();
}

void SupportCenter::setIdeas(QList<FeatureIdea> ideas) {
    if (m_ideas == ideas) return;
    m_ideas = std::move(ideas);
    emit ideasChanged();
}

void SupportCenter::setLoading(bool value) {
    if (m_loading == value) return;
    m_loading = value;
    emit loadingChanged();
}

void SupportCenter::setUnread(int value) {
    if (m_unread == value) return;
    m_unread = value;
    emit unreadChanged();
}

void SupportCenter::startWatching() {
    refreshMessages(false);
    m_timer.cancel();
    m_timer = Clock::current().schedule(kPollMs, [this] { refreshMessages(false); }, true);
}

void SupportCenter::refreshMessages(bool markSeen) {
    const quint64 generation = ++m_messagesGeneration;
    detach(doRefreshMessages(markSeen, generation));
}

// Every request below may finish after the center is gone (a page closed, a
// test ended): each one checks that it still exists before touching it.
// Refreshes overlap (the page, its minute poll, the half-hour poll, the one
// after a send) and their answers may come back in any order: only the
// newest-started one is applied, so an older thread never comes back.
QCoro::Task<> SupportCenter::doRefreshMessages(bool markSeen, quint64 generation) {
    const QPointer<SupportCenter> self(this);
    QJsonObject answer;
    try {
        answer = co_await Community::post(QLatin1String("v1/messages"), {});
    } catch (const std::exception& e) {
        // Background polls fail silently.
        if (self && markSeen && generation == m_messagesGeneration) setError(describeError(e));
        co_return;
    }
    if (!self || generation != m_messagesGeneration) co_return;
    QList<SupportMessage> messages = readList<SupportMessage>(answer.value(QStringLiteral("messages")));
    setCanSend(readBool(answer.value(QStringLiteral("can_send"))).value_or(true));

    qint64 newestTeam = 0;
    for (auto it = messages.crbegin(); it != messages.crend(); ++it)
        if (it->fromTeam) { newestTeam = it->id; break; }
    if (markSeen) {
        Defaults::shared().set(seenKey, newestTeam);
        setMessages(std::move(messages));
        setUnread(0);
    } else {
        const qint64 seen = Defaults::shared().integer(seenKey);
        int unread = 0;
        for (const SupportMessage& m : messages)
            if (m.fromTeam && m.id > seen) ++unread;
        setMessages(std::move(messages));
        setUnread(unread);
    }
}

void SupportCenter::refreshIdeas() {
    const quint64 generation = ++m_ideasGeneration;
    ++m_ideasRunning;
    setLoading(true);
    detach(doRefreshIdeas(generation));
}

// As with the thread, only the newest-started fetch is applied; a vote also
// counts as newer, so a list fetched before it never undoes it. Loading
// ends once no fetch runs.
QCoro::Task<> SupportCenter::doRefreshIdeas(quint64 generation) {
    const QPointer<SupportCenter> self(this);
    try {
        const QJsonObject answer = co_await Community::post(QLatin1String("v1/requests"), {});
        if (!self) co_return;
        if (generation == m_ideasGeneration) {
            m_ideasRead = true;
            setIdeas(readList<FeatureIdea>(answer.value(QStringLiteral("requests"))));
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        if (generation == m_ideasGeneration) {
            m_ideasRead = false;
            setError(describeError(e));
        }
    }
    if (--m_ideasRunning == 0) setLoading(false);
}

QCoro::Task<bool> SupportCenter::send(QString body, QString email) {
    const QPointer<SupportCenter> self(this);
    QJsonObject fields;
    fields.insert(QLatin1String("body"), body);
    fields.insert(QLatin1String("email"), email);
    try {
        co_await Community::post(QLatin1String("v1/messages/send"), fields);
    } catch (const std::exception& e) {
        if (self) setError(describeError(e));
        co_return false;
    }
    Usage::count(QStringLiteral("support.message"));
    if (self) refreshMessages(true);
    co_return true;
}

QCoro::Task<std::optional<QString>> SupportCenter::submitIdea(QString title, QString details) {
    const QPointer<SupportCenter> self(this);
    QJsonObject answer;
    QJsonObject fields;
    fields.insert(QLatin1String("title"), title);
    fields.insert(QLatin1String("details"), details);
    try {
        answer = co_await Community::post(QLatin1String("v1/requests/new"), fields);
    } catch (const std::exception& e) {
        if (self) setError(describeError(e));
        co_return std::nullopt;
    }
    if (self) refreshIdeas();
    Usage::count(QStringLiteral("support.idea"));
    const QJsonValue message = answer.value(QStringLiteral("message"));
    if (message.isString()) co_return message.toString();
    co_return std::nullopt;
}

void SupportCenter::toggleVote(const FeatureIdea& idea) {
    // Copied first: idea may be an entry of the list that is replaced below.
    const qint64 id = idea.id;
    const bool wasVoted = idea.voted;
    QList<FeatureIdea> ideas = m_ideas;
    const auto it = std::find_if(ideas.begin(), ideas.end(), [&](const FeatureIdea& i) { return i.id == id; });
    if (it == ideas.end()) return;
    it->voted = !wasVoted;
    it->votes += wasVoted ? -1 : 1;
    setIdeas(std::move(ideas));
    ++m_ideasGeneration; // a list fetched before this vote is out of date
    const quint64 ticket = ++m_voteTickets[id];
    detach(doVote(id, !wasVoted, ticket));
}

// Votes on one idea are not held back while an earlier one is answered: an
// answer is applied only when it answers the idea's latest vote, so the
// count never contradicts the voted flag shown.
QCoro::Task<> SupportCenter::doVote(qint64 id, bool vote, quint64 ticket) {
    const QPointer<SupportCenter> self(this);
    QJsonObject answer;
    QJsonObject fields;
    fields.insert(QLatin1String("id"), id);
    fields.insert(QLatin1String("vote"), vote);
    try {
        answer = co_await Community::post(QLatin1String("v1/requests/vote"), fields);
    } catch (const std::exception& e) {
        if (!self || m_voteTickets.value(id) != ticket) co_return;
        setError(describeError(e));
        refreshIdeas(); // the server's state replaces the optimistic change
        co_return;
    }
    if (!self || m_voteTickets.value(id) != ticket) co_return;
    const std::optional<qint64> votes = readInteger(answer.value(QStringLiteral("votes")));
    if (!votes) co_return;
    QList<FeatureIdea> ideas = m_ideas;
    for (FeatureIdea& i : ideas)
        if (i.id == id) {
            i.votes = *votes;
            setIdeas(std::move(ideas));
            break;
        }
}
