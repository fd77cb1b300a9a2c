#include "Recording/RecordingTimeline.h"

nlohmann::ordered_json RecordingTimeline::toJson() const {
    nlohmann::ordered_json j;
    j["version"] = version;
    auto list = nlohmann::ordered_json::array();
    for (const ClickMark& c : clicks) list.push_back({{"time", c.time}, {"x", c.x}, {"y", c.y}});
    j["clicks"] = list;
    j["clicksTracked"] = clicksTracked;
    j["cursor"] = cursor;
    j["cursorShapes"] = cursorShapes;
    j["studio"] = studio;
    j["areaWidth"] = areaWidth;
    j["areaHeight"] = areaHeight;
    j["captions"] = captions;
    if (captionsLanguage) j["captionsLanguage"] = *captionsLanguage;
    if (microphone) j["microphone"] = *microphone;
    if (webcam) j["webcam"] = *webcam;
    return j;
}

void RecordingTimeline::setCursor(const std::vector<CursorSample>& samples, const std::vector<CursorShape>& shapes) {
    cursor = nlohmann::ordered_json::array();
    for (const CursorSample& s : samples) cursor.push_back({{"time", s.time}, {"x", s.x}, {"y", s.y}, {"shape", s.shape}});
    cursorShapes = nlohmann::ordered_json::array();
    for (const CursorShape& s : shapes)
        cursorShapes.push_back({{"png", s.png.toBase64().toStdString()},
                                {"width", s.width},
                                {"height", s.height},
                                {"hotX", s.hotX},
                                {"hotY", s.hotY}});
}
