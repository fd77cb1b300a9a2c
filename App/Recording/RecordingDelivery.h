#pragma once
// A finished recording as the recorder delivers it to those waiting for it.

#include "Recording/SoundFailure.h"

#include <QString>
#include <optional>

struct RecordingDelivery {
    // None when it was discarded or could not be saved.
    std::optional<QString> file;
    // The sound sources that failed in the delivered recording.
    SoundFailures soundFailures;
    // Without a file: what happened, as the sentences the user is shown (the
    // stream's or the writer's reason and what became of the recording).
    // Empty when the user discarded it.
    QString failure;
};
