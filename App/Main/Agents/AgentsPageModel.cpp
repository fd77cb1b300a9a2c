#include "Main/Agents/AgentsPageModel.h"

#include "Agent/ToolOutput.h"
#include "Platform/Task.h"
#include "Base/RawEnum.h"

#include <QCoroTimer>
#include <QPointer>

AgentsPageModel::AgentsPageModel(QObject* parent) : QObject(parent) {}

AgentsPageModel::~AgentsPageModel() {
    *m_alive = false;
    m_timer.cancel();
}

void AgentsPageModel::start() {
    if (m_timer.isActive()) return;
    startReading();
    m_timer = Clock::current().schedule(refreshMs, [this] { reload(); }, true);
}

void AgentsPageModel::stop() { m_timer.cancel(); }

AgentsPageModel::Status AgentsPageModel::status(AgentClient client) const {
    const auto it = m_statuses.find(client);
    return it == m_statuses.end() ? Status::notConnected : it->second;
}

bool AgentsPageModel::isQueued(AgentClient client) const {
    return std::any_of(m_jobs.begin(), m_jobs.end(), [client](const Job& j) { return j.client == client; });
}

QString AgentsPageModel::disconnectedText(AgentClient client) {
    return QStringLiteral("Disconnected. Restart ") + AgentClients::title(client) + QStringLiteral(" to unload it.");
}

void AgentsPageModel::reload() {
    if (m_reading) return; // the running reading answers this tick too
    startReading();
}

void AgentsPageModel::startReading() {
    m_reading = true;
    const quint64 generation = ++m_generation;
    detach([](QPointer<AgentsPageModel> self, std::shared_ptr<bool> alive, quint64 generation) -> QCoro::Task<> {
        // Answered from the event loop, never inside the call that asked: on
        // a busy machine every file read can end before it is awaited, and a
        // reading that ended at once would let the next request start another.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!*alive) co_return;
        std::map<AgentClient, Status> read;
        for (const AgentClient client : allCases<AgentClient>()) {
            QCoro::Task<Status> reading = AgentClientInstaller::status(client);
            const Status s = co_await std::move(reading);
            if (!*alive) co_return;
            read[client] = s;
        }
        if (!*alive || !self || generation != self->m_generation) co_return;
        self->m_reading = false;
        if (read != self->m_statuses) {
            self->m_statuses = std::move(read);
            emit self->statusesChanged();
        }
        emit self->reloaded();
    }(this, m_alive, generation));
}

void AgentsPageModel::connectClient(AgentClient client) {
    m_jobs.push_back({client, true});
    runNext();
}

void AgentsPageModel::disconnectClient(AgentClient client) {
    m_jobs.push_back({client, false});
    runNext();
}

void AgentsPageModel::setMessage(Message message) {
    if (m_message == message) return;
    m_message = std::move(message);
    emit messageChanged();
}

void AgentsPageModel::runNext() {
    if (m_jobRunning || m_jobs.empty()) return;
    const Job job = m_jobs.front();
    m_jobs.pop_front();
    m_jobRunning = true;
    if (job.connect) {
        m_busy = job.client;
        emit busyChanged();
    }
    detach([](QPointer<AgentsPageModel> self, std::shared_ptr<bool> alive, Job job) -> QCoro::Task<> {
        Message outcome{job.client, {}, true};
        try {
            if (job.connect) {
                QCoro::Task<QString> connecting = AgentClientInstaller::connect(job.client);
                outcome.text = co_await std::move(connecting);
            } else {
                QCoro::Task<> disconnecting = AgentClientInstaller::disconnect(job.client);
                co_await std::move(disconnecting);
                outcome.text = disconnectedText(job.client);
            }
        } catch (const ToolError& e) {
            outcome = {job.client, e.message(), false};
        } catch (const std::exception& e) {
            outcome = {job.client, QString::fromUtf8(e.what()), false};
        }
        if (!*alive || !self) co_return;
        self->setMessage(std::move(outcome));
        if (job.connect && self->m_busy == job.client) {
            self->m_busy.reset();
            emit self->busyChanged();
        }
        self->m_jobRunning = false;
        self->startReading();
        self->runNext();
    }(this, m_alive, job));
}
