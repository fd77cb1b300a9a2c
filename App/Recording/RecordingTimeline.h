#pragma once
// The timeline sidecar of a recording: clicks, pointer samples and the
// recorded area, kept next to the delivered movie in the Timelines folder.
// Written compactly with the keys in declaration order.

#include <QByteArray>
#include <QSizeF>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

struct ClickMark {
    double time = 0; // seconds of recording time, pauses left out
    double x = 0;    // fractions of the recorded area from its top-left corner
    double y = 0;
};

// One pointer sample (stored under "cursor").
struct CursorSample {
    double time = 0; // seconds of recording time, pauses left out
    double x = 0;    // fractions of the recorded area from its top-left corner, not clamped
    double y = 0;
    int shape = 0;   // index into the pointer images
};

// One pointer image (stored under "cursorShapes"), sizes in points.
struct CursorShape {
    QByteArray png;
    double width = 0;
    double height = 0;
    double hotX = 0;
    double hotY = 0;
};

struct RecordingTimeline {
    qint64 version = 2;
    std::vector<ClickMark> clicks;
    bool clicksTracked = false;
    nlohmann::ordered_json cursor = nlohmann::ordered_json::array();       // pointer samples
    nlohmann::ordered_json cursorShapes = nlohmann::ordered_json::array(); // pointer images
    bool studio = false;
    double areaWidth = 0;
    double areaHeight = 0;
    nlohmann::ordered_json captions = nlohmann::ordered_json::array();
    std::optional<std::string> captionsLanguage;
    std::optional<bool> microphone;
    std::optional<nlohmann::ordered_json> webcam;

    RecordingTimeline() = default;
    RecordingTimeline(std::vector<ClickMark> clicks, bool clicksTracked)
        : clicks(std::move(clicks)), clicksTracked(clicksTracked) {}

    nlohmann::ordered_json toJson() const;
    void setCursor(const std::vector<CursorSample>& samples, const std::vector<CursorShape>& shapes);
};
