#pragma once
// The turns of agent calls' heavy steps: decoding a capture whole, reading
// its text, masking and encoding its preview. Each such step holds the
// whole image (a 4K picture at 16 bits a channel is 66 MB) and text
// recognition already spreads over every core, so steps of several calls
// at once only add memory. At most `capacity` steps run at once in the
// whole app; the others wait in the order they came. Lives on the GUI
// thread.
//
//     AgentWorkGate::Turn turn = AgentWorkGate::shared().enter(context.cancellation);
//     co_await turn;  // the slot is held until `turn` goes out of scope
//
// A call cancelled while it waits leaves the line at once: the co_await
// throws CancelledError.

#include "Platform/Task.h"

#include <coroutine>
#include <memory>

class AgentWorkGate {
    struct State;
    struct Ticket;

public:
    static AgentWorkGate& shared();
    explicit AgentWorkGate(int capacity = 1);

    // Copies share one place in the line; the slot is given back when the
    // last copy goes.
    class Turn {
    public:
        Turn(std::shared_ptr<State> state, CancellationToken cancellation);

        bool await_ready() const;
        void await_suspend(std::coroutine_handle<> handle) const;
        // Throws CancelledError when the call is cancelled before its turn
        // begins (the slot then goes to the next one).
        void await_resume() const;

    private:
        std::shared_ptr<Ticket> m_ticket;
    };

    // Waits (when awaited) for a free slot.
    Turn enter(CancellationToken cancellation) const;

    int running() const;
    int waiting() const;

private:
    std::shared_ptr<State> m_state;
};
