#pragma once
// The permission probe's answers for the settings pages, one read at a time
// however many cards and tabs poll (each page is built anew on every visit
// and starts its own poll). Whoever asks while a read is under way gets the
// next read, started once that one ends, together with everyone else who
// asked meanwhile: its answer is never older than the question. A slow
// probe, such as a session bus that takes its time, so holds one pool
// thread instead of a growing pile of them, and painting, which spreads
// large fills and blends over that same pool and waits for them, keeps
// its threads.

#include "Platform/PermissionProbe.h"

#include <QCoroTask>

namespace ProbeReading {
QCoro::Task<PermissionProbe::Snapshot> snapshot();
// The reads started so far (for tests).
int started();
} // namespace ProbeReading
