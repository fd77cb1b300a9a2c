#include "Recording/ScreenRecorder.h"

QCoro::Task<> ScreenRecorder::recoverIfNeeded() { co_return; }
