#include "Editor/EditOutput.h"

#include "Editor/EditorModel.h"

namespace EditOutput {

std::unique_ptr<EditorModel> outputCopy(const EditorModel& from) {
    auto copy = std::make_unique<EditorModel>(from.baseImage(), from.scale());
    copy->setAnnotations(from.annotations());
    copy->setPadding(from.padding());
    copy->setCornerRadius(from.cornerRadius());
    copy->setBackground(from.background());
    copy->setWindowCapture(from.isWindowCapture());
    copy->setWindowShadow(from.windowShadow());
    copy->setBackdropImage(from.backdropImage());
    copy->setCustomBackground(from.customBackground());
    copy->setNextCounter(from.nextCounter());
    copy->setNextStep(from.nextStep());
    copy->blurCache() = from.blurCache();
    copy->sourcePath = from.sourcePath;
    return copy;
}

bool isEncodedAs(const QByteArray& data, const QString& format) {
    if (format == u"png") return data.startsWith("\x89PNG");
    if (format == u"jpg") return data.startsWith("\xFF\xD8\xFF");
    if (format == u"webp") return data.startsWith("RIFF") && data.mid(8, 4) == "WEBP";
    if (format == u"heic") return data.mid(4, 4) == "ftyp";
    return false;
}

} // namespace EditOutput
