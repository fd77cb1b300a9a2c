#include "Recording/Timeline/RecordingTimeline.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <cctype>
#include <cmath>
#include <string_view>

std::optional<WebcamPlacement> WebcamInfo::placement(double time) const {
    if (placements.empty()) return std::nullopt;
    for (auto it = placements.rbegin(); it != placements.rend(); ++it)
        if (it->time <= time) return *it;
    return placements.front();
}

// --- writing -------------------------------------------------------------------

namespace {

using Json = nlohmann::ordered_json;

// Every double is looked at before anything is written: the first one that
// is not finite stops the encoding, named by its path.
void requireFinite(double value, const char* list, size_t index, const char* key) {
    if (std::isfinite(value)) return;
    std::string path = list;
    if (index != size_t(-1)) path += '[' + std::to_string(index) + ']';
    if (key) path += std::string(".") + key;
    throw TimelineError(QStringLiteral("The timeline was not written: %1 is not a finite number")
                            .arg(QString::fromStdString(path)));
}

void requireFinite(const RecordingTimeline& t) {
    constexpr size_t top = size_t(-1);
    for (size_t i = 0; i < t.clicks.size(); ++i) {
        requireFinite(t.clicks[i].time, "clicks", i, "time");
        requireFinite(t.clicks[i].x, "clicks", i, "x");
        requireFinite(t.clicks[i].y, "clicks", i, "y");
    }
    for (size_t i = 0; i < t.cursor.size(); ++i) {
        requireFinite(t.cursor[i].time, "cursor", i, "time");
        requireFinite(t.cursor[i].x, "cursor", i, "x");
        requireFinite(t.cursor[i].y, "cursor", i, "y");
    }
    for (size_t i = 0; i < t.cursorShapes.size(); ++i) {
        requireFinite(t.cursorShapes[i].width, "cursorShapes", i, "width");
        requireFinite(t.cursorShapes[i].height, "cursorShapes", i, "height");
        requireFinite(t.cursorShapes[i].hotX, "cursorShapes", i, "hotX");
        requireFinite(t.cursorShapes[i].hotY, "cursorShapes", i, "hotY");
    }
    requireFinite(t.areaWidth, "areaWidth", top, nullptr);
    requireFinite(t.areaHeight, "areaHeight", top, nullptr);
    for (size_t i = 0; i < t.captions.size(); ++i) {
        requireFinite(t.captions[i].start, "captions", i, "start");
        requireFinite(t.captions[i].end, "captions", i, "end");
    }
    if (t.webcam)
        for (size_t i = 0; i < t.webcam->placements.size(); ++i) {
            const WebcamPlacement& p = t.webcam->placements[i];
            requireFinite(p.time, "webcam.placements", i, "time");
            requireFinite(p.x, "webcam.placements", i, "x");
            requireFinite(p.y, "webcam.placements", i, "y");
            requireFinite(p.size, "webcam.placements", i, "size");
        }
}

template <typename T, typename Fn>
Json list(const std::vector<T>& items, Fn&& toJson) {
    Json out = Json::array();
    auto& array = out.get_ref<Json::array_t&>();
    array.reserve(items.size());
    for (const T& item : items) array.push_back(toJson(item));
    return out;
}

} // namespace

std::string RecordingTimeline::encode() const {
    requireFinite(*this);
    Json j = Json::object();
    j["version"] = version;
    j["clicks"] = list(clicks, [](const ClickMark& c) { return Json{{"time", c.time}, {"x", c.x}, {"y", c.y}}; });
    j["clicksTracked"] = clicksTracked;
    j["cursor"] = list(cursor, [](const CursorSample& s) {
        return Json{{"time", s.time}, {"x", s.x}, {"y", s.y}, {"shape", s.shape}};
    });
    j["cursorShapes"] = list(cursorShapes, [](const CursorShape& s) {
        return Json{{"png", s.png.toBase64().toStdString()},
                    {"width", s.width},
                    {"height", s.height},
                    {"hotX", s.hotX},
                    {"hotY", s.hotY}};
    });
    j["studio"] = studio;
    j["areaWidth"] = areaWidth;
    j["areaHeight"] = areaHeight;
    j["captions"] = list(captions, [](const CaptionLine& c) {
        return Json{{"id", c.id.toString(QUuid::WithoutBraces).toUpper().toStdString()},
                    {"start", c.start},
                    {"end", c.end},
                    {"text", c.text.toStdString()}};
    });
    if (captionsLanguage) j["captionsLanguage"] = captionsLanguage->toStdString();
    if (microphone) j["microphone"] = *microphone;
    if (webcam) {
        j["webcam"] = Json{{"placements", list(webcam->placements,
                                               [](const WebcamPlacement& p) {
                                                   return Json{{"time", p.time}, {"x", p.x}, {"y", p.y}, {"size", p.size}};
                                               })},
                           {"mirrored", webcam->mirrored}};
    }
    return j.dump();
}

// --- reading -------------------------------------------------------------------

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Where in the document a value sits, spelled out only for an error.
struct Where {
    std::string_view list;
    size_t index;
    std::string_view key;
    std::string text() const {
        std::string out(list);
        if (index != size_t(-1)) out += '[' + std::to_string(index) + ']';
        if (!key.empty()) out += (out.empty() ? "" : ".") + std::string(key);
        return out;
    }
};

[[noreturn]] void unreadable(const Where& where, const char* problem) {
    throw TimelineError(QStringLiteral("The timeline is not readable: %1 %2")
                            .arg(QString::fromStdString(where.text()), QString::fromLatin1(problem)));
}

double number(const element& v, const Where& where) {
    switch (v.type()) {
    case element_type::DOUBLE: return double(v);
    case element_type::INT64: return double(int64_t(v));
    case element_type::UINT64: return double(uint64_t(v));
    default: unreadable(where, "is not a number");
    }
}

// A whole number in 64 bits: 5 and 5.0, not 5.5 and not 2^63.
qint64 integer(const element& v, const Where& where) {
    switch (v.type()) {
    case element_type::INT64: return int64_t(v);
    case element_type::DOUBLE: {
        const double d = double(v);
        // -2^63 is exact as a double; 2^63 is the first value past the range.
        if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) return qint64(d);
        unreadable(where, "is not a whole number in 64 bits");
    }
    case element_type::UINT64: unreadable(where, "is beyond 64 bits");
    default: unreadable(where, "is not an integer");
    }
}

bool boolean(const element& v, const Where& where) {
    bool out = false;
    if (v.get_bool().get(out)) unreadable(where, "is not true or false");
    return out;
}

std::string_view string(const element& v, const Where& where) {
    std::string_view out;
    if (v.get_string().get(out)) unreadable(where, "is not a string");
    return out;
}

simdjson::dom::array array(const element& v, const Where& where) {
    simdjson::dom::array out;
    if (v.get_array().get(out)) unreadable(where, "is not an array");
    return out;
}

simdjson::dom::object object(const element& v, const Where& where) {
    simdjson::dom::object out;
    if (v.get_object().get(out)) unreadable(where, "is not an object");
    return out;
}

QUuid uuid(const element& v, const Where& where) {
    // Only the 36-character form (8-4-4-4-12 hex digits, either case).
    const std::string_view s = string(v, where);
    bool ok = s.size() == 36;
    for (size_t i = 0; ok && i < s.size(); ++i)
        ok = (i == 8 || i == 13 || i == 18 || i == 23) ? s[i] == '-' : std::isxdigit(static_cast<unsigned char>(s[i]));
    if (!ok) unreadable(where, "is not a UUID");
    return QUuid::fromString(QLatin1StringView(s.data(), qsizetype(s.size())));
}

QByteArray base64(const element& v, const Where& where) {
    const std::string_view s = string(v, where);
    // Standard alphabet with its padding: the length is a multiple of 4.
    auto result = QByteArray::fromBase64Encoding(QByteArray(s.data(), qsizetype(s.size())),
                                                 QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (s.size() % 4 != 0 || result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        unreadable(where, "is not Base64");
    return std::move(result.decoded);
}

// The members of a nested object, all required: `read` is called for each
// key of `keys` it finds (unknown keys are skipped) and returns its index.
template <size_t N, typename Read>
void members(const element& v, const Where& where, const std::string_view (&keys)[N], Read&& read) {
    unsigned seen = 0;
    for (const auto field : object(v, where)) {
        for (size_t k = 0; k < N; ++k) {
            if (field.key != keys[k]) continue;
            const Where at{where.list, where.index, keys[k]};
            if (field.value.is_null()) unreadable(at, "is null");
            read(k, field.value, at);
            seen |= 1u << k;
            break;
        }
    }
    if (seen != (1u << N) - 1)
        for (size_t k = 0; k < N; ++k)
            if (!(seen & (1u << k))) unreadable(Where{where.list, where.index, keys[k]}, "is missing");
}

template <typename T, typename Read>
std::vector<T> items(const element& v, const char* list, Read&& read) {
    const simdjson::dom::array a = array(v, Where{list, size_t(-1), {}});
    std::vector<T> out;
    out.reserve(a.size());
    size_t i = 0;
    for (const element item : a) out.push_back(read(item, Where{list, i++, {}}));
    return out;
}

constexpr std::string_view kClickKeys[] = {"time", "x", "y"};
constexpr std::string_view kSampleKeys[] = {"time", "x", "y", "shape"};
constexpr std::string_view kShapeKeys[] = {"png", "width", "height", "hotX", "hotY"};
constexpr std::string_view kCaptionKeys[] = {"id", "start", "end", "text"};
constexpr std::string_view kWebcamKeys[] = {"placements", "mirrored"};
constexpr std::string_view kPlacementKeys[] = {"time", "x", "y", "size"};

ClickMark click(const element& v, const Where& where) {
    ClickMark c;
    members(v, where, kClickKeys, [&](size_t k, const element& value, const Where& at) {
        (k == 0 ? c.time : k == 1 ? c.x : c.y) = number(value, at);
    });
    return c;
}

CursorSample sample(const element& v, const Where& where) {
    CursorSample s;
    members(v, where, kSampleKeys, [&](size_t k, const element& value, const Where& at) {
        if (k == 3) s.shape = integer(value, at);
        else (k == 0 ? s.time : k == 1 ? s.x : s.y) = number(value, at);
    });
    return s;
}

CursorShape pointerImage(const element& v, const Where& where) {
    CursorShape s;
    members(v, where, kShapeKeys, [&](size_t k, const element& value, const Where& at) {
        if (k == 0) s.png = base64(value, at);
        else (k == 1 ? s.width : k == 2 ? s.height : k == 3 ? s.hotX : s.hotY) = number(value, at);
    });
    return s;
}

CaptionLine caption(const element& v, const Where& where) {
    CaptionLine c{QUuid(), 0, 0, {}};
    members(v, where, kCaptionKeys, [&](size_t k, const element& value, const Where& at) {
        if (k == 0) c.id = uuid(value, at);
        else if (k == 3) c.text = QString::fromUtf8(string(value, at));
        else (k == 1 ? c.start : c.end) = number(value, at);
    });
    return c;
}

WebcamPlacement placement(const element& v, const Where& where) {
    WebcamPlacement p;
    members(v, where, kPlacementKeys, [&](size_t k, const element& value, const Where& at) {
        (k == 0 ? p.time : k == 1 ? p.x : k == 2 ? p.y : p.size) = number(value, at);
    });
    return p;
}

WebcamInfo webcamInfo(const element& v) {
    WebcamInfo w;
    members(v, Where{"webcam", size_t(-1), {}}, kWebcamKeys, [&](size_t k, const element& value, const Where& at) {
        if (k == 0) w.placements = items<WebcamPlacement>(value, "webcam.placements", placement);
        else w.mirrored = boolean(value, at);
    });
    return w;
}

} // namespace

RecordingTimeline RecordingTimeline::decode(const QByteArray& json) {
    simdjson::dom::parser parser; // its buffers go with the call: a large timeline is read rarely
    element root;
    if (const auto error = parser.parse(simdjson::padded_string(json.constData(), size_t(json.size()))).get(root))
        throw TimelineError(QStringLiteral("The timeline is not readable: %1").arg(QString::fromLatin1(simdjson::error_message(error))));
    simdjson::dom::object top;
    if (root.get_object().get(top)) throw TimelineError(QStringLiteral("The timeline is not readable: it is not an object"));

    RecordingTimeline t;
    t.version = 1;
    t.clicksTracked = true;
    for (const auto field : top) {
        const std::string_view key = field.key;
        const element& v = field.value;
        if (v.is_null()) continue; // as if absent
        const Where here{key, size_t(-1), {}};
        if (key == "version") t.version = integer(v, here);
        else if (key == "clicks") t.clicks = items<ClickMark>(v, "clicks", click);
        else if (key == "clicksTracked") t.clicksTracked = boolean(v, here);
        else if (key == "cursor") t.cursor = items<CursorSample>(v, "cursor", sample);
        else if (key == "cursorShapes") t.cursorShapes = items<CursorShape>(v, "cursorShapes", pointerImage);
        else if (key == "studio") t.studio = boolean(v, here);
        else if (key == "areaWidth") t.areaWidth = number(v, here);
        else if (key == "areaHeight") t.areaHeight = number(v, here);
        else if (key == "captions") {
            const simdjson::dom::array lines = array(v, here);
            if (lines.size() > maxCaptionLines)
                throw TimelineError(QStringLiteral("It holds %1 caption lines, more than the %2 Framelux reads.")
                                        .arg(lines.size())
                                        .arg(maxCaptionLines));
            t.captions = items<CaptionLine>(v, "captions", caption);
        }
        else if (key == "captionsLanguage") t.captionsLanguage = QString::fromUtf8(string(v, here));
        else if (key == "microphone") t.microphone = boolean(v, here);
        else if (key == "webcam") t.webcam = webcamInfo(v);
    }
    return t;
}
