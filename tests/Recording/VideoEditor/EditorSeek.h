#pragma once
// Seeking an editor's player in tests. The studio preview lands a little
// after a model loads and redraws a paused player by seeking it to the time
// it stands on, which supersedes a seek still under way; the seek is made
// again then (the player already stands on its time).

#include "Platform/AwaitTask.h"
#include "Recording/MoviePlayer.h"

inline bool seekShown(MoviePlayer& player, double seconds) {
    for (int attempt = 0; attempt < 5; ++attempt)
        if (awaitTask(player.seek(seconds))) return true;
    return false;
}
