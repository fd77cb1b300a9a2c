#pragma once
// Commands that the editor's toolbar and its canvas keys share, so a key
// and its button do exactly the same thing.

#include <QCoroTask>
#include <memory>

class EditorModel;

namespace EditorCommands {

// Runs one of the model's output tasks (copy, save, export, done); the task
// keeps the model alive after its window is gone, while a save dialog or a
// write is still under way.
void run(std::shared_ptr<EditorModel> model, QCoro::Task<> (EditorModel::*operation)());
// Hands the flattened image to the printer under the job name "Framelux
// capture"; nothing when no image can be rendered or no printer is set up.
void print(const EditorModel& model);
// Opens a pin of the flattened image at its size in points (pixels over the
// model's scale) on the screen under the pointer; nothing without an image.
void pin(const EditorModel& model);

} // namespace EditorCommands
