// Heavy steps of agent calls take turns: no more run at once than the gate
// allows, the others start in the order they came as turns end, and a call
// cancelled while it waits leaves the line at once without ever running.

#include "Agent/AgentWorkGate.h"
#include "TestSupport.h"

#include <QCoroTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <vector>

namespace inAgentWorkGateTest {

namespace {

struct Step {
    bool started = false;
    bool finished = false;
    bool refused = false;
    bool release = false; // set by the test: the step ends its turn
};

// Takes a turn, then holds it until the test releases the step.
QCoro::Task<> heavy(AgentWorkGate& gate, CancellationToken cancellation, Step* step, std::vector<int>* order, int name) {
    AgentWorkGate::Turn turn = gate.enter(cancellation);
    try {
        co_await turn;
    } catch (const CancelledError&) {
        step->refused = true;
        co_return;
    }
    step->started = true;
    order->push_back(name);
    while (!step->release) {
        auto pausing = QCoro::sleepFor(std::chrono::milliseconds(1));
        co_await std::move(pausing);
    }
    step->finished = true;
}

} // namespace

TEST(AgentWorkGate, StepsTakeTurnsInOrderAndACancelledWaiterNeverRuns) {
    AgentWorkGate gate(2);
    std::vector<Step> steps(5);
    std::vector<CancellationToken> tokens(5);
    std::vector<int> order;
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < 5; ++i) tasks.push_back(heavy(gate, tokens[size_t(i)], &steps[size_t(i)], &order, i));

    // Two run; three wait.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return steps[0].started && steps[1].started; }));
    TestSupport::spin(20);
    EXPECT_FALSE(steps[2].started || steps[3].started || steps[4].started);
    EXPECT_EQ(gate.running(), 2);
    EXPECT_EQ(gate.waiting(), 3);

    // A waiter that is cancelled leaves at once and never runs, even once
    // a slot frees.
    tokens[2].cancel();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return steps[2].refused; }));
    EXPECT_EQ(gate.waiting(), 2);

    // A slot freed goes to the next in line.
    steps[0].release = true;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return steps[3].started; }));
    TestSupport::spin(20);
    EXPECT_FALSE(steps[4].started);
    steps[1].release = true;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return steps[4].started; }));
    EXPECT_FALSE(steps[2].started);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 4}));

    // A call cancelled before it asks never runs; the slots all come back.
    CancellationToken gone;
    gone.cancel();
    Step late;
    tasks.push_back(heavy(gate, gone, &late, &order, 5));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return late.refused; }));
    steps[3].release = steps[4].release = true;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return steps[3].finished && steps[4].finished; }));
    EXPECT_EQ(gate.running(), 0);
    EXPECT_EQ(gate.waiting(), 0);
}

} // namespace inAgentWorkGateTest
