#pragma once
// What the sound module's streams share: each runs on a threaded main loop
// with a connection of its own.

#include <pulse/pulseaudio.h>

// Lets go of a stream, its connection and its loop, without waiting for the
// server: under the loop's lock the callbacks are taken off (none runs
// afterwards) and the stream and connection are let go; then the loop's
// thread ends. Each is null afterwards; any of them may be null before.
void closePulseStream(pa_threaded_mainloop*& loop, pa_context*& context, pa_stream*& stream);
