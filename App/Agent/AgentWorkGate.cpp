#include "Agent/AgentWorkGate.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <deque>

struct AgentWorkGate::Ticket {
    std::shared_ptr<State> state;
    CancellationToken cancellation;
    std::coroutine_handle<> handle;
    bool holding = false;
    bool queued = false;

    ~Ticket();
};

struct AgentWorkGate::State {
    int capacity = 1;
    int running = 0;
    std::deque<Ticket*> line;

    // Resumes a waiter on a later turn of the event loop, never inside the
    // code that let it through (a turn ends in the middle of another task).
    static void wake(std::coroutine_handle<> handle) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    void leave() {
        --running;
        while (running < capacity && !line.empty()) {
            Ticket* next = line.front();
            line.pop_front();
            next->queued = false;
            next->holding = true;
            ++running;
            wake(next->handle);
        }
    }

    // A waiter whose call was cancelled leaves the line and resumes (to throw).
    void drop(Ticket* ticket) {
        const auto it = std::find(line.begin(), line.end(), ticket);
        if (it == line.end()) return; // let through already: it holds its slot
        line.erase(it);
        ticket->queued = false;
        wake(ticket->handle);
    }
};

AgentWorkGate::Ticket::~Ticket() {
    if (queued) std::erase(state->line, this);
    if (holding) state->leave();
}

AgentWorkGate& AgentWorkGate::shared() {
    static AgentWorkGate gate;
    return gate;
}

AgentWorkGate::AgentWorkGate(int capacity) : m_state(std::make_shared<State>()) {
    m_state->capacity = std::max(1, capacity);
}

AgentWorkGate::Turn AgentWorkGate::enter(CancellationToken cancellation) const { return Turn(m_state, std::move(cancellation)); }

int AgentWorkGate::running() const { return m_state->running; }

int AgentWorkGate::waiting() const { return int(m_state->line.size()); }

AgentWorkGate::Turn::Turn(std::shared_ptr<State> state, CancellationToken cancellation)
    : m_ticket(std::make_shared<Ticket>(Ticket{std::move(state), std::move(cancellation), {}, false, false})) {}

bool AgentWorkGate::Turn::await_ready() const {
    Ticket& t = *m_ticket;
    if (t.cancellation.isCancelled()) return true; // await_resume throws
    if (t.state->running >= t.state->capacity || !t.state->line.empty()) return false;
    ++t.state->running;
    t.holding = true;
    return true;
}

void AgentWorkGate::Turn::await_suspend(std::coroutine_handle<> handle) const {
    Ticket& t = *m_ticket;
    t.handle = handle;
    t.queued = true;
    t.state->line.push_back(&t);
    // The token may fire on any thread: the line is left on the GUI thread.
    std::weak_ptr<Ticket> weak = m_ticket;
    t.cancellation.onCancel([weak] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                if (const auto ticket = weak.lock()) ticket->state->drop(ticket.get());
            },
            Qt::QueuedConnection);
    });
}

void AgentWorkGate::Turn::await_resume() const {
    Ticket& t = *m_ticket;
    if (t.holding && t.cancellation.isCancelled()) {
        t.holding = false; // cancelled on its way in: the next one goes
        t.state->leave();
    }
    if (!t.holding) throw CancelledError();
}
