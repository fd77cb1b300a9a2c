// The overlay and the window picker as the capture coordinator's selection
// and window-picker runners.

#include "Capture/CaptureCoordinator.h"
#include "Capture/SelectionOutcomes.h"

namespace SelectionOutcomes {

namespace {

using C = CaptureCoordinator;

C::SelectionOutcome coordinatorOutcome(const Outcome& o) {
    C::SelectionOutcome out;
    switch (o.kind) {
    case Outcome::Kind::selected: out.kind = C::SelectionOutcome::Kind::selected; break;
    case Outcome::Kind::action: out.kind = C::SelectionOutcome::Kind::action; break;
    case Outcome::Kind::cancelled: out.kind = C::SelectionOutcome::Kind::cancelled; break;
    case Outcome::Kind::switchToWindowPicker: out.kind = C::SelectionOutcome::Kind::switchToWindowPicker; break;
    }
    out.action = C::SelectionAction(int(o.action)); // the same buttons in the same order
    out.rect = o.rect;
    out.target = toCoordinator(o.target);
    return out;
}

QCoro::Task<C::SelectionOutcome> coordinatorSelection(C::SelectionRequest request) {
    Request r;
    r.freeze = request.freeze;
    r.showActions = request.showActions;
    r.hint = request.hint;
    if (request.initialSelection)
        r.initialSelection = AreaSelectionController::InitialSelection{request.initialSelection->rect,
                                                                       request.initialSelection->displayID};
    r.allowWindowSwitch = request.allowWindowSwitch;
    auto running = runSelection(std::move(r));
    const Outcome outcome = co_await std::move(running);
    co_return coordinatorOutcome(outcome);
}

QCoro::Task<std::optional<C::PickedWindow>> coordinatorPick() {
    auto picking = runWindowPicker();
    const std::optional<PickedWindow> picked = co_await std::move(picking);
    if (!picked) co_return std::nullopt;
    co_return C::PickedWindow{picked->windowID, QPointer<QScreen>(picked->screen)};
}

} // namespace

void installRunners() {
    C::shared().setSelectionRunner(&coordinatorSelection);
    C::shared().setWindowPickerRunner(&coordinatorPick);
}

} // namespace SelectionOutcomes
