#pragma once
// The timeline of a recording: clicks, pointer samples and images,
// captions and the camera bubble's placements, kept beside the delivered
// movie in the Timelines folder as a JSON sidecar (version 2).
//
// Times are seconds of recording time (the delivered movie's presentation
// time, paused spans left out). Positions are fractions of the recorded
// area, origin at its top left, y downwards; values outside 0 to 1 stay as
// they are. The types are plain values, safe to copy to any thread.

#include "Platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>
#include <string>
#include <vector>

struct ClickMark {
    double time = 0;
    double x = 0;
    double y = 0;
    bool operator==(const ClickMark&) const = default;
};

// One pointer sample (stored under "cursor").
struct CursorSample {
    double time = 0;
    double x = 0; // the pointer's hot spot
    double y = 0;
    qint64 shape = 0; // index into cursorShapes; not checked against it
    bool operator==(const CursorSample&) const = default;
};

// One pointer image (stored under "cursorShapes"), sizes in points.
struct CursorShape {
    QByteArray png;
    double width = 0;
    double height = 0;
    double hotX = 0; // hot spot from the image's top-left corner
    double hotY = 0;
    bool operator==(const CursorShape&) const = default;
};

// One caption line; lists of captions are keyed by `id`.
struct CaptionLine {
    QUuid id = QUuid::createUuid();
    double start = 0;
    double end = 0;
    QString text; // one line, words separated by single spaces
    bool operator==(const CaptionLine&) const = default;
};

// Where the camera bubble stands from `time` on.
struct WebcamPlacement {
    double time = 0;
    double x = 0;    // the bubble's top-left corner
    double y = 0;
    double size = 0; // bubble width as a fraction of the area's width
    bool operator==(const WebcamPlacement&) const = default;
};

// The camera track of a recording whose camera picture was kept as a
// companion movie.
struct WebcamInfo {
    std::vector<WebcamPlacement> placements;
    bool mirrored = false;
    bool operator==(const WebcamInfo&) const = default;

    // The placement in force at `time`: the last one, scanning from the
    // end, that does not begin after it; the first one when every
    // placement begins later; none only without placements.
    std::optional<WebcamPlacement> placement(double time) const;
};

// A sidecar that cannot be written (a number that is not finite) or read.
class TimelineError : public AppError {
public:
    explicit TimelineError(QString message) : AppError(std::move(message)) {}
};

struct RecordingTimeline {
    qint64 version = 2;
    std::vector<ClickMark> clicks; // in the order recorded
    // False when clicks were not tracked: then an empty list does not mean
    // that nobody clicked.
    bool clicksTracked = false;
    std::vector<CursorSample> cursor; // in the order taken
    std::vector<CursorShape> cursorShapes;
    bool studio = false;
    double areaWidth = 0; // the recorded area in points
    double areaHeight = 0;
    std::vector<CaptionLine> captions;
    std::optional<QString> captionsLanguage; // a locale such as "en-US"
    std::optional<bool> microphone;
    std::optional<WebcamInfo> webcam;

    RecordingTimeline() = default;
    RecordingTimeline(std::vector<ClickMark> clicks, bool clicksTracked)
        : clicks(std::move(clicks)), clicksTracked(clicksTracked) {}

    bool operator==(const RecordingTimeline&) const = default;

    // Compact sidecar JSON: the keys in declaration order at every level,
    // optional members only when present, doubles in their shortest exact
    // form, ids in upper case. Throws TimelineError naming the first number
    // that is not finite (for example "cursor[812].x").
    std::string encode() const;
    // The most caption lines a sidecar may hold (an hour of speech makes
    // about 1,500); one with more is refused as a whole.
    static constexpr size_t maxCaptionLines = 500000;
    // Reads a sidecar. Absent or null top-level members take their
    // defaults (version 1, clicksTracked true, empty lists, false, 0);
    // members of nested objects are required; unknown keys are ignored.
    // Throws TimelineError for anything else: malformed JSON, a wrong type,
    // an integer with a fraction or beyond 64 bits, a bad id or Base64,
    // more than maxCaptionLines captions.
    static RecordingTimeline decode(const QByteArray& json);
};
