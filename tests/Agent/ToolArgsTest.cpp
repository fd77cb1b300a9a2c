#include "Agent/AgentJSON.h"
#include "Agent/ToolArgs.h"
#include "Agent/ToolOutput.h"
#include "Platform/Clock.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <limits>

namespace inToolArgsTest {

namespace {
ToolArgs args(const char* json) { return ToolArgs(Json::parse(json)); }
} // namespace

TEST(ToolArgs, TextAndNumbers) {
    const auto a = args(R"({"word": "  word \n", "blank": "   ", "n": 42, "f": 3.5, "t": true, "nul": null,
        "padded": " 2.5 ", "exp": "1e3", "nl": "2.5\n", "hex": "0x1p4", "lead": "\n2", "nan": "nan", "inf": "-Infinity",
        "big": "1e30", "half": 2.5, "neghalf": -2.5, "seven": "7", "f0": false, "huge": "1e400", "comma": "2,5"})");
    EXPECT_EQ(a.string("word"), QString("word"));
    EXPECT_EQ(a.string("blank"), std::nullopt);
    EXPECT_EQ(a.string("n"), QString("42"));
    EXPECT_EQ(a.string("f"), QString("3.5"));
    EXPECT_EQ(a.string("t"), QString("1"));
    EXPECT_EQ(a.string("missing"), std::nullopt);
    EXPECT_FALSE(a.has("nul"));
    EXPECT_TRUE(a.has("blank"));

    EXPECT_EQ(a.real("padded"), 2.5);
    EXPECT_EQ(a.real("exp"), 1000.0);
    EXPECT_EQ(a.real("nl"), std::nullopt);
    EXPECT_EQ(a.real("word"), std::nullopt);
    EXPECT_EQ(a.real("f0"), 0.0);
    EXPECT_EQ(a.real("hex"), 16.0);
    EXPECT_EQ(a.real("lead"), std::nullopt);
    EXPECT_EQ(a.real("comma"), std::nullopt);
    // Numbers must be finite: nan, infinities and overflow are refused by
    // the argument's name, never read as absent (and so as a default).
    const auto refusal = [&](auto read) -> std::string {
        try {
            read();
        } catch (const ToolError& e) {
            return e.message().toStdString();
        }
        return "(read)";
    };
    EXPECT_EQ(refusal([&] { return a.real("nan"); }), "`nan` must be a finite number, not \u201Cnan\u201D.");
    EXPECT_EQ(refusal([&] { return a.real("inf"); }), "`inf` must be a finite number, not \u201C-Infinity\u201D.");
    EXPECT_EQ(refusal([&] { return a.real("huge"); }), "`huge` must be a finite number, not \u201C1e400\u201D.");
    EXPECT_EQ(refusal([&] { return a.integer("nan"); }), "`nan` must be a finite number, not \u201Cnan\u201D.");
    EXPECT_EQ(refusal([&] { return a.rect(); }), "(read)");
    EXPECT_EQ(refusal([&] { return args(R"({"x": 1, "y": 2, "width": "NaN", "height": 3})").rect(); }),
              "`width` must be a finite number, not \u201CNaN\u201D.");
    // Sizes are also at least 1.
    const auto sizes = args(R"({"w": -5, "h": 0, "s": "0.5", "ok": "1"})");
    EXPECT_EQ(refusal([&] { return sizes.size("w"); }), "`w` must be at least 1, not -5.");
    EXPECT_EQ(refusal([&] { return sizes.size("h"); }), "`h` must be at least 1, not 0.");
    EXPECT_EQ(refusal([&] { return sizes.size("s"); }), "`s` must be at least 1, not 0.5.");
    EXPECT_EQ(sizes.size("ok"), 1.0);
    EXPECT_EQ(sizes.size("missing"), std::nullopt);
    // Nested values without a name of their own stay lenient.
    EXPECT_EQ(ToolArgs::number(Json("nan")), std::nullopt);

    EXPECT_EQ(a.integer("half"), 3);
    EXPECT_EQ(a.integer("neghalf"), -3);
    EXPECT_EQ(a.integer("seven"), 7);
    EXPECT_EQ(a.integer("big"), std::numeric_limits<qint64>::max());
}

TEST(ToolArgs, BooleansArraysAndStrings) {
    const auto a = args(R"({"yes": "YES", "spaced": " yes", "zero": 0, "two": 2, "frac": 2.5, "word": "maybe",
        "off": "off", "b": false, "list": ["a", 1, null, {"x": 1}], "one": "a", "empty": ""})");
    EXPECT_EQ(a.boolean("yes"), true);
    EXPECT_EQ(a.boolean("spaced"), std::nullopt);
    EXPECT_EQ(a.boolean("zero"), false);
    EXPECT_EQ(a.boolean("two"), true);
    EXPECT_EQ(a.boolean("frac"), std::nullopt);
    EXPECT_EQ(a.boolean("word"), std::nullopt);
    EXPECT_EQ(a.boolean("off"), false);
    EXPECT_EQ(a.boolean("b"), false);
    EXPECT_EQ(a.strings("list"), QStringList({"a", "1"}));
    EXPECT_EQ(a.strings("one"), QStringList({"a"}));
    EXPECT_EQ(a.strings("empty"), QStringList());
    EXPECT_TRUE(a.array("list").has_value());
    EXPECT_FALSE(a.array("one").has_value());
}

TEST(ToolArgs, RectanglesAndPoints) {
    struct Case { const char* value; std::optional<QRectF> expected; };
    const Case keyed[] = {
        {R"({"x": 10, "y": 20, "w": 100, "h": 50})", QRectF(10, 20, 100, 50)},
        {"[1, 2, 3, 4, 5]", QRectF(1, 2, 3, 4)},
        {"[1, 2, 3]", std::nullopt},
        {R"({"width": 100})", std::nullopt},
        {R"({"width": "wide", "w": 100, "h": 5})", std::nullopt},
        {R"({"x": "nope", "width": "7", "height": 8})", QRectF(0, 0, 7, 8)},
        {R"("10,10,5,5")", std::nullopt},
    };
    for (const auto& c : keyed) {
        const ToolArgs a(Json{{"rect", Json::parse(c.value)}});
        EXPECT_EQ(a.rect(QStringLiteral("rect")), c.expected) << c.value;
    }
    EXPECT_EQ(args(R"({"w": 100, "height": 50})").rect(), QRectF(0, 0, 100, 50));
    EXPECT_EQ(args(R"({"width": "wide", "w": 100, "h": 5})").rect(), QRectF(0, 0, 100, 5));
    EXPECT_EQ(args(R"({"x": 3})").rect(), std::nullopt);

    EXPECT_EQ(ToolArgs::point(Json::parse("[3, 4]")), QPointF(3, 4));
    EXPECT_EQ(ToolArgs::point(Json::parse(R"({"x": 3})")), std::nullopt);
    EXPECT_EQ(ToolArgs::point(Json::parse(R"({"x": "3", "y": "4"})")), QPointF(3, 4));
    EXPECT_EQ(ToolArgs::point(Json::parse(R"(["inf", 4])")), std::nullopt);
}

TEST(ToolOutput, ResultOrderAndFallbacks) {
    EXPECT_EQ(ToolOutput().result(), Json::parse(R"({"content": [{"type": "text", "text": "Done."}], "isError": false})"));

    ToolOutput imageOnly;
    imageOnly.images.push_back({"QUJD", "image/png"});
    EXPECT_EQ(imageOnly.result()["content"],
              Json::parse(R"([{"type": "image", "data": "QUJD", "mimeType": "image/png"}])"));

    ToolOutput full;
    full.json = Json{{"b", 1}, {"a", "x/y"}};
    full.notes = {"first", "second"};
    full.images.push_back({"QUJD", "image/jpeg"});
    full.summary = "Took it";
    const Json r = full.result(true);
    ASSERT_EQ(r["content"].size(), 4u);
    EXPECT_EQ(r["content"][0]["text"], "{\n  \"a\" : \"x/y\",\n  \"b\" : 1\n}");
    EXPECT_EQ(r["content"][1]["text"], "first");
    EXPECT_EQ(r["content"][2]["text"], "second");
    EXPECT_EQ(r["content"][3]["type"], "image");
    EXPECT_EQ(r["isError"], true);
    EXPECT_FALSE(r.contains("summary"));

    EXPECT_EQ(ToolOutput::error("Nope."), Json::parse(R"({"content": [{"type": "text", "text": "Nope."}], "isError": true})"));
    const ToolError denied("No.", true);
    EXPECT_TRUE(denied.denied());
    EXPECT_FALSE(ToolError("Broken.").denied());
}

// A result message written with its image data put in as it is reads the
// same as one written whole, whatever else carries an empty "data".
TEST(AgentJSON, ResultMessageWithImagesMatchesTheWholeWrite) {
    ToolOutput two;
    two.json = Json{{"note", "\"data\":\"\" and \u0001"}};
    two.images.push_back({"QUJD+/==", "image/png"});
    two.images.push_back({"", "image/png"});
    two.images.push_back({"not base64!", "image/jpeg"});
    two.images.push_back({"RUZH", "image/jpeg"});
    Json withEmptyData = two.result();
    withEmptyData["content"].push_back(Json{{"type", "other"}, {"data", ""}});
    const struct {
        Json id;
        Json result;
    } cases[] = {{7, two.result()}, {Json{{"data", ""}}, two.result()}, {"x", withEmptyData},
                 {nullptr, ToolOutput::error("Nope.")}, {1, Json{{"content", Json{{"data", "QUJD"}}}}}};
    for (const auto& c : cases) {
        const Json message{{"jsonrpc", "2.0"}, {"id", c.id}, {"result", c.result}};
        const std::optional<std::string> written = AgentJSON::wireResult(c.id, c.result);
        ASSERT_TRUE(written) << c.id.dump();
        EXPECT_EQ(*written, *AgentJSON::wire(message)) << c.id.dump();
    }
    EXPECT_EQ(AgentJSON::wireResult(1, Json{{"n", std::nan("")}}), std::nullopt);
}

TEST(AgentJSON, WritesSortedTextAndRefusesWhatJsonCannotCarry) {
    EXPECT_EQ(AgentJSON::string(Json{{"b", 1}, {"a", "x/y"}}, false), R"({"a":"x/y","b":1})");
    EXPECT_EQ(AgentJSON::string(Json{{"a", {{"n", std::nan("")}}}}, false), "{}");
    EXPECT_EQ(AgentJSON::string(Json{{"a", Json::array({1, std::numeric_limits<double>::infinity()})}}, true), "{}");
    EXPECT_EQ(AgentJSON::string(Json(5), false), "{}");
    EXPECT_EQ(AgentJSON::string(Json{{"é", "ü→"}}, false), QString::fromUtf8(R"({"é":"ü→"})"));

    const Json nested = Json::parse(R"({"z": [1, {"y": true, "x": null}], "e": {}, "l": []})");
    const QString pretty = AgentJSON::string(nested, true);
    EXPECT_EQ(pretty, "{\n  \"e\" : {},\n  \"l\" : [],\n  \"z\" : [\n    1,\n    {\n      \"x\" : null,\n      \"y\" : true\n"
                      "    }\n  ]\n}");
    EXPECT_EQ(Json::parse(pretty.toStdString()), nested);
}

TEST(AgentJSON, Rectangles) {
    EXPECT_EQ(AgentJSON::rect(QRectF(0.04, 1.25, 10.06, 20)), Json::parse(R"({"x": 0, "y": 1.3, "width": 10.1, "height": 20})"));
    EXPECT_EQ(AgentJSON::rect(QRectF(10, 10, -5, -0.04)), Json::parse(R"({"x": 5, "y": 10, "width": 5, "height": 0})"));
    EXPECT_EQ(AgentJSON::string(AgentJSON::rect(QRectF(-0.04, 0, 1, 1)), false), R"({"height":1,"width":1,"x":0,"y":0})");
}

TEST(AgentJSON, ParsesAgentDates) {
    ManualClock clock(QDateTime(QDate(2026, 3, 10), QTime(15, 30), Qt::UTC));
    Clock::setCurrent(&clock);
    const QDateTime now = clock.now();
    EXPECT_EQ(AgentJSON::parseDate(" NOW\t"), now);
    EXPECT_EQ(AgentJSON::parseDate("2h"), now.addSecs(-7200));
    EXPECT_EQ(AgentJSON::parseDate("1.5h"), now.addSecs(-5400));
    EXPECT_EQ(AgentJSON::parseDate("7d"), now.addSecs(-7 * 86400));
    EXPECT_EQ(AgentJSON::parseDate("-1w"), now.addSecs(604800));
    EXPECT_EQ(AgentJSON::parseDate("10m"), now.addSecs(-600));
    EXPECT_EQ(AgentJSON::parseDate("today"), now.toLocalTime().date().startOfDay());
    EXPECT_EQ(AgentJSON::parseDate("yesterday"), now.toLocalTime().date().addDays(-1).startOfDay());
    EXPECT_EQ(AgentJSON::parseDate("2025-06-18"), QDate(2025, 6, 18).startOfDay());
    EXPECT_EQ(AgentJSON::parseDate("2025-06-18T10:00:00Z"), QDateTime(QDate(2025, 6, 18), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(AgentJSON::parseDate("2025-06-18T12:00:00+02:00"), QDateTime(QDate(2025, 6, 18), QTime(10, 0), Qt::UTC));
    const QDateTime utc(QDate(2025, 6, 18), QTime(10, 0, 5), Qt::UTC);
    EXPECT_EQ(AgentJSON::isoString(utc), "2025-06-18T10:00:05Z");
    EXPECT_EQ(AgentJSON::parseDate(AgentJSON::isoString(utc.toOffsetFromUtc(-5 * 3600))), utc);
    EXPECT_TRUE(AgentJSON::isoString(utc.toOffsetFromUtc(-5 * 3600)).endsWith("-05:00"));
    for (const char* bad : {"soon", "2 h", "nanh", "infd", "2025-06-18T10:00:00", "2025-06-18T10:00:00.5Z", "2025-13-01", ""})
        EXPECT_EQ(AgentJSON::parseDate(bad), std::nullopt) << bad;
    Clock::setCurrent(nullptr);
}

} // namespace inToolArgsTest
