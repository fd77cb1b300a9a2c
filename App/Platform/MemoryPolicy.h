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

} // namespace MemoryPolicy
