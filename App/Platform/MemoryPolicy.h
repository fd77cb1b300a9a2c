#pragma once
// How this process hands freed memory back to the system.

namespace MemoryPolicy {

// Large blocks (images, encoded files) are mapped on their own and given
// back to the system as soon as they are freed. Without this the C library
// raises its threshold for that after the first large block is freed, and
// later captures come from heaps that never shrink: memory that only grows
// with every capture. Call once, early.
void returnLargeBlocksWhenFreed();

// Gives the free pages of every heap back to the system. Worth calling after
// large long-lived objects of a worker thread's heap were freed (the text
// engines): that heap keeps the pages otherwise.
void returnFreedMemory();

// While one lives, and for holdLinger() after the last one ends, freed large
// blocks stay with the process and are used again; then they are given back
// as returnLargeBlocksWhenFreed() has it. For bursts of work that make and
// drop many large blocks one after the other (an agent's captures, each on
// its way to a file and a preview): the first touch of a fresh page costs
// the system a fault, on some virtual machines some 50 µs, over 100 ms for
// one full-screen image; a page used again costs nothing. Without
// returnLargeBlocksWhenFreed() it changes nothing. GUI thread only.
class LargeBlockHold {
public:
    LargeBlockHold();
    ~LargeBlockHold();
    LargeBlockHold(const LargeBlockHold&) = delete;
    LargeBlockHold& operator=(const LargeBlockHold&) = delete;
};

// Milliseconds freed blocks stay after the last hold ends (10 s unless set).
int holdLinger();
void setHoldLinger(int ms);

} // namespace MemoryPolicy
