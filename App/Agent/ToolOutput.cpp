#include "Agent/ToolOutput.h"

#include <algorithm>

namespace {
Json textItem(const QString& text) { return Json{{"type", "text"}, {"text", text.toStdString()}}; }
} // namespace

Json ToolOutput::result(bool isError) const {
    Json content = Json::array();
    if (json.is_object() && !json.empty()) content.push_back(textItem(AgentJSON::string(json, true)));
    for (const QString& note : notes) content.push_back(textItem(note));
    if (images.empty() && content.empty()) content.push_back(textItem(QStringLiteral("Done.")));
    for (const ToolImage& image : images)
        content.push_back(Json{{"type", "image"}, {"data", std::string(image.data.constData(), size_t(image.data.size()))}, {"mimeType", image.mime.toStdString()}});
    return Json{{"content", std::move(content)}, {"isError", isError}};
}

Json ToolOutput::error(const QString& message) {
    return Json{{"content", Json::array({textItem(message)})}, {"isError", true}};
}

QString ToolOutput::shortened(const QString& text, qsizetype max) {
    if (text.size() <= max) return text;
    qsizetype cut = std::max<qsizetype>(0, max - 1);
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) --cut;
    return text.left(cut) + QChar(0x2026);
}

QString ToolOutput::quoted(const QString& value) {
    return QStringLiteral("\u201C") + shortened(value, maxQuotedLength) + QStringLiteral("\u201D");
}
