// The overlay and the window picker as the capture coordinator's selection
// and window-picker runners.

#include "Capture/CaptureCoordinator.h"
#include "Capture/SelectionOutcomes.h"

namespace SelectionOutcomes {

namespace {

using C = CaptureCoordinator;

QCoro::Task<std::optional<C::PickedWindow>> coordinatorPick() {
    auto picking = runWindowPicker();
    const std::optional<PickedWindow> picked = co_await std::move(picking);
    if (!picked) co_return std::nullopt;
    co_return C::PickedWindow{picked->windowID, QPointer<QScreen>(picked->screen)};
}

} // namespace

void installRunners() {
    C::shared().setSelectionRunner(&runSelection);
    C::shared().setWindowPickerRunner(&coordinatorPick);
}

} // namespace SelectionOutcomes
