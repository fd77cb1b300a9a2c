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
