#pragma once
// What writing an edit out needs beside the model: a copy of the model's
// output state to render on another thread, and a check of encoded bytes.
// Shared by the editor's own save and the agent image tools.

#include <QByteArray>
#include <QString>
#include <memory>

class EditorModel;

namespace EditOutput {

// A model holding only what the output of `from` is made of (image,
// annotations and their redaction patches, background look, window flags,
// counters, sourcePath), to render and flatten on another thread while the
// user goes on editing `from`. Images, lists and patches are shared, not
// copied. GUI thread.
std::unique_ptr<EditorModel> outputCopy(const EditorModel& from);
// Whether file data begins the way a format token's data does: "png",
// "jpg", "webp" or "heic" (an encoder that fell back to PNG is caught here).
bool isEncodedAs(const QByteArray& data, const QString& format);

} // namespace EditOutput
