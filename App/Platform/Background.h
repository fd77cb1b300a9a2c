#pragma once
// Background work that must not slow what the user waits for (indexing a
// large history, for example): one worker thread at a lower CPU priority.

#include <QCoroTask>

class QThreadPool;

namespace Background {

// One thread; work run there should call lowerPriority() first.
QThreadPool* pool();
// Lowers the calling thread to nice 10 (threads it starts inherit it). Per
// thread on Linux; an unprivileged thread can never raise it again, so only
// pool() threads call it.
void lowerPriority();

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
// has lately). GUI thread only.
QCoro::Task<> quiet();
int quietMs();
void setQuietMs(int ms);

} // namespace Background
