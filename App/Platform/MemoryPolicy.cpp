#include "Platform/MemoryPolicy.h"

#include "Platform/Clock.h"

#include <algorithm>
#include <malloc.h>

namespace MemoryPolicy {

namespace {

constexpr int kThreshold = 256 * 1024;
// The largest threshold the C library takes: blocks up to it come from heaps.
constexpr int kHeldThreshold = 32 * 1024 * 1024;
constexpr int kHeldTrimThreshold = 1024 * 1024 * 1024;

struct Hold {
    bool returning = false; // returnLargeBlocksWhenFreed() was called
    bool held = false;      // the thresholds are raised
    int holders = 0;
    int lingerMs = 10000;
    TimerHandle release;
};

Hold& hold() {
    static Hold h;
    return h;
}

void returnFromNowOn() {
    // A fixed threshold also turns off the C library's own adjustment of it.
    mallopt(M_MMAP_THRESHOLD, kThreshold);
    mallopt(M_TRIM_THRESHOLD, 2 * kThreshold);
}

void endHold() {
    Hold& h = hold();
    if (h.holders > 0 || !h.held) return;
    h.held = false;
    returnFromNowOn();
    returnFreedMemory();
}

} // namespace

void returnLargeBlocksWhenFreed() {
    hold().returning = true;
    if (!hold().held) returnFromNowOn();
}

void returnFreedMemory() { malloc_trim(0); }

LargeBlockHold::LargeBlockHold() {
    Hold& h = hold();
    ++h.holders;
    h.release.cancel();
    if (h.returning && !h.held) {
        h.held = true;
        mallopt(M_MMAP_THRESHOLD, kHeldThreshold);
        mallopt(M_TRIM_THRESHOLD, kHeldTrimThreshold);
    }
}

LargeBlockHold::~LargeBlockHold() {
    Hold& h = hold();
    if (--h.holders > 0 || !h.held) return;
    h.release = Clock::current().schedule(h.lingerMs, endHold);
}

int holdLinger() { return hold().lingerMs; }
void setHoldLinger(int ms) { hold().lingerMs = std::max(0, ms); }

} // namespace MemoryPolicy
