// beautify_image: the capture on a background with padding, corners and a
// shadow, by preset or explicit style.
#include "Agent/Tools/AnnotateActions.h"
#include "Editor/EditorModel.h"

namespace AnnotateActions {

QCoro::Task<ToolOutput> beautify(ToolArgs args, ToolContext context) {
    auto loading = AgentFiles::image(args, context);
    AgentFiles::LoadedImage input = co_await std::move(loading);
    auto making = model(input, true);
    std::shared_ptr<EditorModel> edit = co_await std::move(making);
    // Without preset, style, background, padding, corner_radius or
    // window_shadow this applies the active preset itself.
    applyBackground(args, *edit);
    auto saving = save(edit, std::move(input), std::move(args), std::move(context), QStringLiteral("Beautified"));
    ToolOutput output = co_await std::move(saving);
    co_return output;
}

} // namespace AnnotateActions
