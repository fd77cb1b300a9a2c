#include "Editor/EditorCommands.h"

#include "Editor/EditorModel.h"
#include "Editor/RenderLimits.h"
#include "Pin/PinController.h"
#include "Platform/Task.h"
#include "Shell/ItemServices.h"

namespace EditorCommands {

void run(std::shared_ptr<EditorModel> model, QCoro::Task<> (EditorModel::*operation)()) {
    detach([](std::shared_ptr<EditorModel> kept, QCoro::Task<> (EditorModel::*op)()) -> QCoro::Task<> {
        QCoro::Task<> task = ((*kept).*op)();
        co_await task;
    }(std::move(model), operation));
}

void print(const EditorModel& model) {
    const auto& print = ItemServices::hooks().print;
    if (!print) return;
    if (std::optional<QImage> image = RenderLimits::renderForOutput(model, QStringLiteral("print")))
        print(*image, QStringLiteral("Framelux capture"));
}

void pin(const EditorModel& model) {
    std::optional<QImage> image = RenderLimits::renderForOutput(model, QStringLiteral("pin"));
    if (!image) return;
    image->setDevicePixelRatio(model.scale() > 0 ? model.scale() : 1.0);
    PinController::show(*image);
}

} // namespace EditorCommands
