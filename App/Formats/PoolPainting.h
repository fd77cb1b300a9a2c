#pragma once
// Drawing runs on a thread of the global pool while the caller waits.
//
// QPainter's raster engine cuts every image, gradient or path fill more than
// about a hundred rows tall into pieces for the global thread pool and
// waits for them, unless it already runs on one of that pool's threads. A
// scene of many middle-sized pieces then spends more on waking threads and
// waiting for them (longest on a loaded machine) than on drawing; from a
// pool thread every piece is drawn in place.
//
// The job is never queued behind work waiting in the pool: when no pool
// thread is free it runs in place. It must not wait on the calling thread.

#include <functional>

namespace PoolPainting {

// Runs `draw` on a free pool thread (in place when called on one or when
// none is free) and returns when it is done.
void run(const std::function<void()>& draw);

} // namespace PoolPainting
