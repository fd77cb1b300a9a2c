#pragma once
// Background work that must not slow what the user waits for (indexing a
// large history, for example): one worker thread at a lower CPU priority.

class QThreadPool;

namespace Background {

// One thread; work run there should call lowerPriority() first.
QThreadPool* pool();
// Lowers the calling thread to nice 10 (threads it starts inherit it). Per
// thread on Linux; an unprivileged thread can never raise it again, so only
// pool() threads call it.
void lowerPriority();

} // namespace Background
