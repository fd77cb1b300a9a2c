#include "Main/RecordToggle.h"

#include "Capture/CaptureCoordinator.h"

namespace RecordToggle {

void press(bool gif) {
    CaptureCoordinator& coordinator = CaptureCoordinator::shared();
    if (coordinator.recorderState() != CaptureCoordinator::RecorderState::idle) coordinator.stopRecording();
    else coordinator.recordArea(gif);
}

} // namespace RecordToggle
