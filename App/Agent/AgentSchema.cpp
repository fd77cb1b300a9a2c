#include "Agent/AgentSchema.h"

#include "Agent/AgentJSON.h"
#include "Platform/PlatformWords.h"

namespace Schema {

namespace {

Json coordinates(const QString& description, std::initializer_list<const char*> keys, Json required) {
    Json properties = Json::object();
    for (const char* key : keys) properties[key] = Json{{"type", "number"}};
    return Json{{"type", "object"}, {"description", AgentJSON::text(description)}, {"properties", properties}, {"required", required}};
}
} // namespace

Json object(Json properties, const QStringList& required) {
    Json out{{"type", "object"}, {"properties", properties.is_object() ? std::move(properties) : Json::object()},
             {"additionalProperties", false}};
    if (!required.isEmpty()) {
        Json names = Json::array();
        for (const QString& name : required) names.push_back(AgentJSON::text(name));
        out["required"] = names;
    }
    return out;
}

Json string(const QString& description, const std::optional<QStringList>& enumeration) {
    Json out{{"type", "string"}, {"description", AgentJSON::text(description)}};
    if (enumeration) {
        Json values = Json::array();
        for (const QString& value : *enumeration) values.push_back(AgentJSON::text(value));
        out["enum"] = values;
    }
    return out;
}

Json integer(const QString& description, std::optional<qint64> min, std::optional<qint64> max) {
    Json out{{"type", "integer"}, {"description", AgentJSON::text(description)}};
    if (min) out["minimum"] = *min;
    if (max) out["maximum"] = *max;
    return out;
}

Json number(const QString& description, std::optional<double> min, std::optional<double> max) {
    Json out{{"type", "number"}, {"description", AgentJSON::text(description)}};
    if (min) out["minimum"] = *min;
    if (max) out["maximum"] = *max;
    return out;
}

Json array(Json items, const QString& description, std::optional<int> maxItems) {
    Json out{{"type", "array"}, {"items", std::move(items)}, {"description", AgentJSON::text(description)}};
    if (maxItems) out["maxItems"] = *maxItems;
    return out;
}

Json rect(const QString& description) {
    return coordinates(description, {"x", "y", "width", "height"}, Json::array({"width", "height"}));
}

Json point(const QString& description) { return coordinates(description, {"x", "y"}, Json::array({"x", "y"})); }

Json boolean(const QString& description) { return Json{{"type", "boolean"}, {"description", AgentJSON::text(description)}}; }

void merge(Json& properties, const Json& set) {
    if (!properties.is_object()) properties = Json::object();
    for (auto it = set.begin(); it != set.end(); ++it)
        if (!properties.contains(it.key())) properties[it.key()] = it.value();
}

const Json& source() {
    static const Json set{
        {"capture_id", string(QStringLiteral("A capture in Framelux's history, by its id (file name), as returned by every "
                                             "capture and edit tool and by search_history."))},
        {"path", string(QStringLiteral("Absolute path to an image, video, PDF or Word file (.docx, .doc, .rtf, .odt), if "
                                       "it is not in Framelux's history. Documents are used page by page (see `page`)."))},
    };
    return set;
}

const Json& imageSource() {
    static const Json set = [] {
        Json s = source();
        merge(s, Json{
            {"from_clipboard", boolean(QStringLiteral("Use the image currently on the clipboard."))},
            {"page", integer(platformText(QStringLiteral("With a PDF `path`: the page to use, 1 = first. Default 1. PDFs "
                                                         "are rendered at 2\u00D7 like a Retina screenshot.")))},
        });
        return s;
    }();
    return set;
}

const Json& output() {
    static const Json set{
        {"copy_to_clipboard", boolean(QStringLiteral("Also copy the result to the clipboard. Default false."))},
        {"show_thumbnail", boolean(QStringLiteral("Show the result in Framelux's Quick Access thumbnail on screen. Default false."))},
        {"save_to", string(QStringLiteral("Also save a copy here: a folder, or a full file path (its extension picks the format). "
                                           "An absolute path (or ~/...) inside the home folder, a mounted drive or the "
                                           "save folder; not a hidden folder, not through a link."))},
        {"return_image", boolean(QStringLiteral("Include a preview image in the response. Default true."))},
        {"overwrite", boolean(QStringLiteral("With save_to: replace an existing image, movie or PDF file of that name. "
                                             "Default false (the copy gets the next free name)."))},
    };
    return set;
}

const Json& screenTarget() {
    static const Json set{
        {"display_id", integer(QStringLiteral("Display to use (get_status \u2192 displays). Default: the display under the mouse."))},
        {"rect", rect(QStringLiteral("Area in points, relative to the top-left of the display. Required for target \"area\"."))},
        {"window_id", integer(QStringLiteral("Window to use (list_windows)."))},
        {"app", string(platformText(QStringLiteral("Pick the frontmost window of this app (name, case-insensitive), e.g. \"Safari\".")))},
        {"window_title", string(QStringLiteral("With `app`: the window whose title contains this text."))},
    };
    return set;
}

} // namespace Schema
