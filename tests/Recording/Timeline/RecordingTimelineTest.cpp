// The timeline sidecar's JSON, read and written, checked against Python's
// json module as an independent reader.

#include "Recording/Timeline/RecordingTimeline.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>

namespace inRecordingTimelineTest {

namespace {

RecordingTimeline decoded(const char* json) { return RecordingTimeline::decode(QByteArray(json)); }

// Keys of the top-level object, in the order written.
QStringList topKeys(const std::string& json) {
    QStringList keys;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    // QJsonObject sorts its keys: find each in the text instead.
    std::vector<std::pair<qsizetype, QString>> at;
    for (const QString& k : o.keys()) at.push_back({QByteArray::fromStdString(json).indexOf("\"" + k.toUtf8() + "\":"), k});
    std::sort(at.begin(), at.end());
    for (const auto& [pos, k] : at) keys << k;
    return keys;
}

const QUuid kId = QUuid::fromString(QStringLiteral("6f1c2a9e-0b7d-4c3e-9a51-d2e8f07b4c11"));

} // namespace

TEST(RecordingTimeline, DecodingTable) {
    using Check = std::function<void(const RecordingTimeline&)>;
    struct Case {
        const char* name;
        const char* json;
        Check check; // empty: the document is unreadable
    };
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    const std::string deepDoc = R"({"clicks":)" + deep + "}";
    const std::vector<Case> cases = {
        {"empty object takes the defaults", "{}",
         [](const RecordingTimeline& t) {
             EXPECT_EQ(t.version, 1);
             EXPECT_TRUE(t.clicksTracked);
             EXPECT_FALSE(t.studio);
             EXPECT_EQ(t.areaWidth, 0);
             EXPECT_EQ(t.areaHeight, 0);
             EXPECT_TRUE(t.clicks.empty() && t.cursor.empty() && t.cursorShapes.empty() && t.captions.empty());
             EXPECT_FALSE(t.captionsLanguage || t.microphone || t.webcam);
         }},
        {"null members are absent",
         R"({"version":null,"clicksTracked":null,"captions":null,"webcam":null,"microphone":null,"captionsLanguage":null})",
         [](const RecordingTimeline& t) {
             EXPECT_EQ(t.version, 1);
             EXPECT_TRUE(t.clicksTracked);
             EXPECT_TRUE(t.captions.empty());
             EXPECT_FALSE(t.captionsLanguage || t.microphone || t.webcam);
         }},
        {"every member, unknown keys ignored at every level",
         R"({"version":7,"extra":{"a":[1]},"clicks":[{"time":1.5,"x":0.25,"y":-0.5,"z":1}],"clicksTracked":false,)"
         R"("cursor":[{"time":0,"x":2,"y":3,"shape":99,"note":"x"}],)"
         R"("cursorShapes":[{"png":"iVBORw==","width":16,"height":24,"hotX":1.5,"hotY":2,"scale":2}],)"
         R"("studio":true,"areaWidth":1280.5,"areaHeight":720,)"
         R"("captions":[{"id":"6f1c2a9e-0b7d-4c3e-9a51-d2e8f07b4c11","start":0.5,"end":1.25,"text":"héllo wörld","w":1}],)"
         R"("captionsLanguage":"en-US","microphone":false,)"
         R"("webcam":{"placements":[{"time":0,"x":0.7,"y":0.6,"size":0.2,"r":1}],"mirrored":true,"shape":"circle"}})",
         [](const RecordingTimeline& t) {
             EXPECT_EQ(t.version, 7);
             EXPECT_EQ(t.clicks, (std::vector<ClickMark>{{1.5, 0.25, -0.5}}));
             EXPECT_FALSE(t.clicksTracked);
             EXPECT_EQ(t.cursor, (std::vector<CursorSample>{{0, 2, 3, 99}})); // shape outside cursorShapes
             ASSERT_EQ(t.cursorShapes.size(), 1u);
             EXPECT_EQ(t.cursorShapes[0].png, QByteArray("\x89PNG", 4));
             EXPECT_EQ(t.cursorShapes[0].hotX, 1.5);
             EXPECT_TRUE(t.studio);
             EXPECT_EQ(t.areaWidth, 1280.5);
             ASSERT_EQ(t.captions.size(), 1u);
             EXPECT_EQ(t.captions[0], (CaptionLine{kId, 0.5, 1.25, QStringLiteral("héllo wörld")}));
             EXPECT_EQ(t.captionsLanguage, QStringLiteral("en-US"));
             EXPECT_EQ(t.microphone, false);
             ASSERT_TRUE(t.webcam);
             EXPECT_EQ(*t.webcam, (WebcamInfo{{{0, 0.7, 0.6, 0.2}}, true}));
         }},
        {"upper-case id", R"({"captions":[{"id":"6F1C2A9E-0B7D-4C3E-9A51-D2E8F07B4C11","start":0,"end":1,"text":""}]})",
         [](const RecordingTimeline& t) { EXPECT_EQ(t.captions.at(0).id, kId); }},
        {"integers may be written with a zero fraction", R"({"version":5.0,"cursor":[{"time":1,"x":0,"y":0,"shape":-3.0}]})",
         [](const RecordingTimeline& t) {
             EXPECT_EQ(t.version, 5);
             EXPECT_EQ(t.cursor.at(0).shape, -3);
         }},
        {"largest integer", R"({"version":9223372036854775807})",
         [](const RecordingTimeline& t) { EXPECT_EQ(t.version, std::numeric_limits<qint64>::max()); }},
        {"empty picture bytes", R"({"cursorShapes":[{"png":"","width":0,"height":0,"hotX":0,"hotY":0}]})",
         [](const RecordingTimeline& t) { EXPECT_TRUE(t.cursorShapes.at(0).png.isEmpty()); }},
        {"id in braces", R"({"captions":[{"id":"{6f1c2a9e-0b7d-4c3e-9a51-d2e8f07b4c11}","start":0,"end":1,"text":""}]})", {}},
        {"id without dashes", R"({"captions":[{"id":"6f1c2a9e0b7d4c3e9a51d2e8f07b4c11","start":0,"end":1,"text":""}]})", {}},
        {"id with a non-hex digit", R"({"captions":[{"id":"6f1c2a9e-0b7d-4c3e-9a51-d2e8f07b4c1g","start":0,"end":1,"text":""}]})", {}},
        {"caption without id", R"({"captions":[{"start":0,"end":1,"text":""}]})", {}},
        {"click without y", R"({"clicks":[{"time":0,"x":0},{"time":1,"x":0,"y":0}]})", {}},
        {"nested null", R"({"clicks":[{"time":0,"x":0,"y":null}]})", {}},
        {"placement without size", R"({"webcam":{"placements":[{"time":0,"x":0,"y":0}],"mirrored":false}})", {}},
        {"camera without mirrored", R"({"webcam":{"placements":[]}})", {}},
        {"Base64 outside the alphabet", R"({"cursorShapes":[{"png":"iVBO-w==","width":0,"height":0,"hotX":0,"hotY":0}]})", {}},
        {"Base64 without its padding", R"({"cursorShapes":[{"png":"iVBORw","width":0,"height":0,"hotX":0,"hotY":0}]})", {}},
        {"Base64 padding inside", R"({"cursorShapes":[{"png":"iV==ORw=","width":0,"height":0,"hotX":0,"hotY":0}]})", {}},
        {"integer with a fraction", R"({"version":5.5})", {}},
        {"integer 2^63", R"({"version":9223372036854775808})", {}},
        {"integer 2^63 as a double", R"({"cursor":[{"time":0,"x":0,"y":0,"shape":9.3e18}]})", {}},
        {"number beyond double", R"({"areaWidth":1e400})", {}},
        {"top-level array", "[]", {}},
        {"top-level string", R"("{}")", {}},
        {"wrong top-level type", R"({"studio":"yes"})", {}},
        {"clicks not an array", R"({"clicks":{}})", {}},
        {"number as a string", R"({"areaWidth":"640"})", {}},
        {"truncated", R"({"version":2,"clicks":[{"time":1,"x":)", {}},
        {"not JSON", "version: 2", {}},
        {"100 levels deep", deepDoc.c_str(), {}},
        {"invalid UTF-8", "{\"captionsLanguage\":\"\xff\"}", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.check) {
            EXPECT_THROW(decoded(c.json), TimelineError);
            continue;
        }
        try {
            c.check(decoded(c.json));
        } catch (const TimelineError& e) {
            ADD_FAILURE() << e.message().toStdString();
        }
    }
}

TEST(RecordingTimeline, EncodingKeepsKeysAndValues) {
    // A new timeline: the nine members always written, version 2.
    const std::string fresh = RecordingTimeline({}, false).encode();
    EXPECT_EQ(topKeys(fresh), QStringList({"version", "clicks", "clicksTracked", "cursor", "cursorShapes", "studio",
                                           "areaWidth", "areaHeight", "captions"}));
    EXPECT_NE(fresh.find(R"("version":2,)"), std::string::npos);
    EXPECT_EQ(fresh.find_first_of(" \n"), std::string::npos) << "compact";

    RecordingTimeline t({}, true);
    t.microphone = false;
    EXPECT_NE(t.encode().find(R"("microphone":false)"), std::string::npos);
    t.microphone.reset();
    EXPECT_EQ(t.encode().find("microphone"), std::string::npos);

    // A version-1 document written back stays version 1; bytes survive.
    RecordingTimeline old = decoded(R"({"version":1})");
    old.cursorShapes = {{QByteArray(), 1, 2, 3, 4}, {QByteArray("\0\xff\x10", 3), 1, 2, 3, 4}};
    old.captions = {CaptionLine{kId, 1, 2, QStringLiteral("a \"quoted\" \\ line")}};
    const std::string again = old.encode();
    EXPECT_NE(again.find(R"("version":1,)"), std::string::npos);
    EXPECT_NE(again.find(R"("png":"")"), std::string::npos);
    EXPECT_NE(again.find("6F1C2A9E-0B7D-4C3E-9A51-D2E8F07B4C11"), std::string::npos) << "ids in upper case";
    EXPECT_EQ(RecordingTimeline::decode(QByteArray::fromStdString(again)), old);

    // CaptionLine: a new random id each; equality over all four fields.
    const CaptionLine a{.start = 1, .end = 2, .text = "x"}, b{.start = 1, .end = 2, .text = "x"};
    EXPECT_NE(a.id, b.id);
    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a, b);
    EXPECT_EQ(a, (CaptionLine{a.id, 1, 2, "x"}));
}

TEST(RecordingTimeline, NonFiniteNumberFailsTheWholeEncoding) {
    struct Case {
        std::function<void(RecordingTimeline&)> spoil;
        const char* path;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {[&](RecordingTimeline& t) { t.cursor[812].x = nan; }, "cursor[812].x"},
        {[&](RecordingTimeline& t) { t.areaHeight = -inf; }, "areaHeight"},
        {[&](RecordingTimeline& t) { t.captions = {CaptionLine{.start = 0, .end = inf, .text = {}}}; }, "captions[0].end"},
        {[&](RecordingTimeline& t) { t.webcam = WebcamInfo{{{0, 0, 0, 0}, {1, 0, nan, 0}}, false}; }, "webcam.placements[1].y"},
        {[&](RecordingTimeline& t) { t.clicks = {{nan, 0, 0}}; t.cursor[900].time = inf; }, "clicks[0].time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RecordingTimeline t({}, true);
        t.cursor.resize(1000);
        c.spoil(t);
        try {
            t.encode();
            ADD_FAILURE() << "encoded";
        } catch (const TimelineError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.path) + " ")) << e.message().toStdString();
        }
    }
}

TEST(RecordingTimeline, PythonReadsKeyOrderAndExactValues) {
    RecordingTimeline t({{0.1 + 0.2, 5e-324, -0.0}}, true);
    t.cursor = {{1e300, -1.5, 0.125, -7}};
    t.cursorShapes = {{QByteArray("\x89PNG\r\n\x1a\n\0", 9), 16, 24, 0.5, 1}};
    t.captions = {CaptionLine{kId, 0.5, 1.25, QStringLiteral("ünï \"côde\" ✓")}};
    t.captionsLanguage = QStringLiteral("de-CH");
    t.microphone = true;
    t.webcam = WebcamInfo{{{0, 0.7, 0.6, 0.2}}, true};
    QTemporaryFile file(TestSupport::home() + "/timeline-XXXXXX.json");
    ASSERT_TRUE(file.open());
    const std::string json = t.encode();
    file.write(json.data(), qint64(json.size()));
    file.close();

    // Prints every object's keys in order and every leaf as Python reads it.
    const char* script = R"(
import json, sys, base64
doc = json.load(open(sys.argv[1], encoding='utf-8'), object_pairs_hook=list)
def walk(v, path):
    if isinstance(v, list) and all(isinstance(p, tuple) for p in v) and v:
        print(path + ' {' + ','.join(k for k, _ in v) + '}')
        for k, x in v: walk(x, path + '.' + k)
    elif isinstance(v, list):
        for i, x in enumerate(v): walk(x, path + '[%d]' % i)
    elif path.endswith('.png'):
        print(path, base64.b64decode(v, validate=True).hex())
    else:
        print(path, repr(v))
walk(doc, '')
)";
    QProcess python;
    python.start("python3", {"-c", script, file.fileName()});
    ASSERT_TRUE(python.waitForFinished(10000)) << "python3 is needed to check the sidecar";
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QString expected = QStringLiteral(
        " {version,clicks,clicksTracked,cursor,cursorShapes,studio,areaWidth,areaHeight,captions,captionsLanguage,"
        "microphone,webcam}\n"
        ".version 2\n"
        ".clicks[0] {time,x,y}\n"
        ".clicks[0].time 0.30000000000000004\n"
        ".clicks[0].x 5e-324\n"
        ".clicks[0].y -0.0\n"
        ".clicksTracked True\n"
        ".cursor[0] {time,x,y,shape}\n"
        ".cursor[0].time 1e+300\n"
        ".cursor[0].x -1.5\n"
        ".cursor[0].y 0.125\n"
        ".cursor[0].shape -7\n"
        ".cursorShapes[0] {png,width,height,hotX,hotY}\n"
        ".cursorShapes[0].png 89504e470d0a1a0a00\n"
        ".cursorShapes[0].width 16.0\n"
        ".cursorShapes[0].height 24.0\n"
        ".cursorShapes[0].hotX 0.5\n"
        ".cursorShapes[0].hotY 1.0\n"
        ".studio False\n"
        ".areaWidth 0.0\n"
        ".areaHeight 0.0\n"
        ".captions[0] {id,start,end,text}\n"
        ".captions[0].id '6F1C2A9E-0B7D-4C3E-9A51-D2E8F07B4C11'\n"
        ".captions[0].start 0.5\n"
        ".captions[0].end 1.25\n"
        ".captions[0].text 'ünï \"côde\" ✓'\n"
        ".captionsLanguage 'de-CH'\n"
        ".microphone True\n"
        ".webcam {placements,mirrored}\n"
        ".webcam.placements[0] {time,x,y,size}\n"
        ".webcam.placements[0].time 0.0\n"
        ".webcam.placements[0].x 0.7\n"
        ".webcam.placements[0].y 0.6\n"
        ".webcam.placements[0].size 0.2\n"
        ".webcam.mirrored True\n");
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()), expected);
    // And back: every value as it was, -0.0 keeping its sign.
    const RecordingTimeline back = RecordingTimeline::decode(QByteArray::fromStdString(json));
    EXPECT_EQ(back, t);
    EXPECT_TRUE(std::signbit(back.clicks[0].y));
}

TEST(WebcamInfo, PlacementInForce) {
    const WebcamInfo info{{{1, 0.1, 0, 0}, {3, 0.3, 0, 0}, {3, 0.35, 0, 0}, {5, 0.5, 0, 0}}, false};
    const std::vector<std::pair<double, double>> cases = {
        {0, 0.1}, {1, 0.1}, {2.9, 0.1}, {3, 0.35}, {4.99, 0.35}, {5, 0.5}, {1e9, 0.5}, {-1, 0.1}};
    for (const auto& [time, x] : cases) {
        SCOPED_TRACE(time);
        ASSERT_TRUE(info.placement(time));
        EXPECT_EQ(info.placement(time)->x, x);
    }
    EXPECT_FALSE(WebcamInfo{}.placement(1));
}

} // namespace inRecordingTimelineTest
