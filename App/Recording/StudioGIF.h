#pragma once
// The GIF of a recording made with the studio look: the recorded movie is
// drawn in one fixed style (backdrop, rounded corners, shadow, pointer,
// click ripples and zooms on the clicks), exported, turned into a GIF and
// delivered to the History.

#include "Capture/DeliveryOptions.h"
#include "Recording/RecordingOptions.h"
#include "Recording/Studio/StudioStyle.h"
#include "Recording/Timeline/RecordingTimeline.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace StudioGIF {

// The look of every studio GIF; no preference changes it.
StudioStyle style();

// The styled GIF of `movie` in the temporary media folder, owned by the
// caller; throws AppError when it cannot be made (nothing is left behind
// then). `length`: the movie's length in seconds (0 when unknown).
QCoro::Task<QString> make(QString movie, RecordingTimeline timeline, RecordingOptions options, double length);

// Renders `movie` (the recording, with its `timeline`) as a GIF of the
// recording's GIF size, rate and quality, and delivers it. The recording
// is deleted once the GIF is in the History. When the GIF cannot be made,
// says so and delivers the recording as a movie with its timeline instead.
// Returns the delivered file, or none when nothing reached the History (the
// recording then stays where it is). On the GUI thread; never throws.
QCoro::Task<std::optional<QString>> render(QString movie, RecordingTimeline timeline, RecordingOptions options,
                                           DeliveryOptions delivery);

} // namespace StudioGIF
