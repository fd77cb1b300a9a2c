#pragma once
// The press of a "record" button: stops whatever the recorder is doing
// (recording, paused or already stopping), or else starts the area
// selection for a new recording of the kind asked for.

namespace RecordToggle {
void press(bool gif);
}
