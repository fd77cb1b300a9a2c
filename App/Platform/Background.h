#pragma once
// Work nobody waits for, kept out of the way of what the user does.
//
// The idle lane runs deferred work (reading the text of History captures,
// pruning caches): one thread at idle priority (SCHED_IDLE, so it runs only
// on processor time no other thread wants; nice 19 where the system refuses
// that), which also stands still while a recording runs or a window is
// opening (a Pause lives). Jobs on the lane start with idlePriority() and
// call checkpoint() between steps of long work, where a pause holds them.
//
// pool() is one thread for small jobs a view waits for (counting files,
// listing cameras), at the normal priority.

#include <QCoroTask>

#include <chrono>

class QThreadPool;
class QWidget;

namespace Background {

// The idle lane's one thread.
QThreadPool* lane();
// Puts the calling thread at idle priority for good (threads it starts
// inherit it). Lane jobs call it first; an unprivileged thread can never
// raise its priority again, so only lane threads call it. Returns whether
// it runs at SCHED_IDLE (false: nice 19).
bool idlePriority();
// Whether the calling thread runs at idle priority.
bool atIdlePriority();

// One thread for small jobs a view waits for.
QThreadPool* pool();

// While one lives (made on any thread), lane work holds still at its next
// checkpoint() and the lane's queue waits (quiet()).
class Pause {
public:
    Pause();
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;
};
// Whether a Pause lives.
bool paused();
// Returns once no Pause lives (at once when none does). For lane threads,
// between steps of long work; blocks the caller meanwhile.
void checkpoint();
// The process is ending: checkpoint() no longer holds anyone, now or later.
void stopPausing();
// Pauses the lane while `window` opens: until a second after its first
// paint (at most 10 s when it never paints), or until it goes.
void pauseWhileOpening(QWidget* window);
// Pauses started, for tests and benches.
int pausesStarted();

// Work someone waits for (an agent's capture on its way to the reply).
// While one lives, and for quietMs() after the last one ends, background
// jobs that await quiet() hold back their next item: a burst of such work
// never shares the processor with them. GUI thread only.
class Foreground {
public:
    Foreground();
    ~Foreground();
    Foreground(const Foreground&) = delete;
    Foreground& operator=(const Foreground&) = delete;
};

// Resolves once no Foreground has lived for quietMs() (at once when none
// has lately) and no Pause lives. GUI thread only.
QCoro::Task<> quiet();
int quietMs();
void setQuietMs(int ms);

} // namespace Background
