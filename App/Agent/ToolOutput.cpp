#include "Agent/ToolOutput.h"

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
