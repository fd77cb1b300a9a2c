// The image tools in process: their declarations against the published
// reference, the model an edit starts from, background arguments, and the
// save pipeline over the real history folder (offscreen).

#include "Agent/MCPSession.h"
#include "Agent/Tools/AnnotateActions.h"
#include "Editor/EditorModel.h"
#include "Editor/ProjectDocument.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "Platform/AwaitTask.h"
#include "Platform/Defaults.h"
#include "Settings/Prefs.h"
#include "Settings/PresetStore.h"
#include "ImageToolsFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <gtest/gtest.h>
#include <cmath>

namespace inImageToolsTest {

namespace {

Json readJSON(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return Json();
    return Json::parse(f.readAll().toStdString(), nullptr, false);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class ImageToolsTest : public ImageToolsFixture {};

} // namespace

TEST_F(ImageToolsTest, DeclarationsMatchTheReference) {
    const Json reference = readJSON(TestSupport::fixture("agent/image_tool_declarations.json"));
    const std::vector<AgentTool>& declared = AnnotateActions::declarations();
    ASSERT_EQ(reference.size(), declared.size());
    for (size_t i = 0; i < declared.size(); ++i) {
        const AgentTool& tool = declared[i];
        const Json& want = reference[i];
        SCOPED_TRACE(tool.name.toStdString());
        EXPECT_EQ(tool.name.toStdString(), want["name"]);
        EXPECT_EQ(tool.title.toStdString(), want["title"]);
        EXPECT_EQ(tool.description.toStdString(), want["description"]);
        EXPECT_FALSE(tool.readOnly);
        EXPECT_FALSE(tool.destructive);
        EXPECT_EQ(tool.schema, want["inputSchema"]) << Json::diff(want["inputSchema"], tool.schema).dump(1);
    }
    // Only tools with a handler are listed, in their order.
    std::vector<QString> listed;
    for (const AgentTool& tool : AnnotateActions::tools()) listed.push_back(tool.name);
    EXPECT_EQ(listed, (std::vector<QString>{"annotate_image", "redact_sensitive_data", "remove_background", "beautify_image", "combine_images",
                                            "export_captures"}));
}

TEST_F(ImageToolsTest, BackgroundStylesByIdOrLabel) {
    const std::vector<std::pair<QString, std::optional<BackgroundStyle>>> cases{
        {"GLASS OCEAN", BackgroundStyle::glassOcean}, {"glassocean", BackgroundStyle::glassOcean},
        {"glassOcean", BackgroundStyle::glassOcean},  {"image", BackgroundStyle::customImage},
        {"Custom Image", BackgroundStyle::customImage},               {"customimage", BackgroundStyle::customImage},
        {"tarnwick glass", BackgroundStyle::glassTarnwick}, {"none", BackgroundStyle::none},
        {"glass-ocean", std::nullopt},                {"glass_ocean", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, style] : cases) EXPECT_EQ(AnnotateActions::background(text), style) << text.toStdString();
}

TEST_F(ImageToolsTest, BackgroundArguments) {
    PresetStore::shared().setPresets({{QUuid::createUuid(), "Clean", "ocean", 40, 10},
                                      {QUuid::createUuid(), "Soft", "sunset", 20, 30},
                                      {QUuid::createUuid(), "soft", "candy", 80, 12}});
    PresetStore::shared().setActiveID(PresetStore::shared().presets()[2].id);
    struct Case {
        Json args;
        BackgroundStyle background;
        double padding, radius;
        bool shadow = true;
        QString error;
    };
    // The model starts at none, padding 0, radius 0, shadow on.
    const std::vector<Case> cases{
        {Json::object(), BackgroundStyle::candy, 80, 12},                    // the active preset itself
        {{{"style", "ocean"}}, BackgroundStyle::ocean, 64, 0},               // style alone applies
        {{{"background", "ocean"}, {"padding", 0}}, BackgroundStyle::ocean, 0, 0},
        {{{"style", "none"}}, BackgroundStyle::none, 0, 0},
        {{{"style", "white"}, {"background", "black"}}, BackgroundStyle::white, 64, 0},
        {{{"style", ""}, {"background", "black"}}, BackgroundStyle::black, 64, 0},
        {{{"padding", -5}}, BackgroundStyle::none, 0, 0},
        {{{"padding", 1000}}, BackgroundStyle::none, 600, 0},
        {{{"padding", "1e300"}}, BackgroundStyle::none, 600, 0},
        {{{"corner_radius", 500}}, BackgroundStyle::none, 0, 200},
        {{{"corner_radius", "NaN"}, {"padding", 10}}, BackgroundStyle::none, 0, 0, true,
         "`corner_radius` must be a finite number, not \u201CNaN\u201D."},
        {{{"padding", "-inf"}}, BackgroundStyle::none, 0, 0, true, "`padding` must be a finite number, not \u201C-inf\u201D."},
        {{{"window_shadow", false}}, BackgroundStyle::none, 0, 0, false},
        {{{"preset", "clean"}, {"corner_radius", 3}}, BackgroundStyle::ocean, 40, 3},
        {{{"preset", "Nope"}}, BackgroundStyle::none, 0, 0, true,
         "No preset \u201CNope\u201D. Presets: Clean, Soft, soft."},
        {{{"background", "glass-ocean"}}, BackgroundStyle::none, 0, 0, true,
         "Unknown background \u201Cglass-ocean\u201D. list_styles \u2192 backgrounds has them all."},
        {{{"background", "desktop"}}, BackgroundStyle::none, 0, 0, true,
         "\u201C" "desktop\u201D only works on window captures taken with editable projects on."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        EditorModel model(solid(40, 30, Qt::red), 1);
        EXPECT_EQ(errorOf([&] { AnnotateActions::applyBackground(ToolArgs(c.args), model); }), c.error);
        if (!c.error.isEmpty()) continue;
        EXPECT_EQ(model.background(), c.background);
        EXPECT_EQ(model.padding(), c.padding);
        EXPECT_EQ(model.cornerRadius(), c.radius);
        EXPECT_EQ(model.windowShadow(), c.shadow);
    }
    // desktop is accepted once the model has a backdrop.
    EditorModel window(solid(40, 30, Qt::red), 1);
    window.setBackdropImage(solid(40, 30, Qt::blue));
    AnnotateActions::applyBackground(ToolArgs(Json{{"style", "Desktop"}}), window);
    EXPECT_EQ(window.background(), BackgroundStyle::desktop);
}

TEST_F(ImageToolsTest, ModelFromProjectOrPixels) {
    const QImage pixels = solid(50, 40, Qt::green);
    EditorModel edited(solid(20, 10, Qt::blue), 2);
    edited.setPadding(30);
    edited.setBackground(BackgroundStyle::ocean);
    const std::optional<ProjectDocument> document = edited.makeProject();
    ASSERT_TRUE(document);
    const QString good = scratch + "/good.framelux", garbage = scratch + "/garbage.framelux",
                  bomb = scratch + "/bomb.framelux";
    writeFile(good, document->encode());
    writeFile(garbage, "bplist00 not really");
    ProjectDocument huge = *document;
    huge.imagePNG = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000186a0000186a00806000000");
    writeFile(bomb, huge.encode());

    struct Case {
        std::optional<QString> project;
        bool keep;
        QSize size;
        double scale, padding;
    };
    const std::vector<Case> cases{
        {good, true, {20, 10}, 2, 30},
        {good, false, {50, 40}, 2, 0},
        {garbage, true, {50, 40}, 1, 0},
        {bomb, true, {50, 40}, 2, 0},
        {std::nullopt, true, {50, 40}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.project.value_or("none").toStdString() + (c.keep ? " keep" : " fresh"));
        const auto model = modelOf({pixels, scratch + "/shot.png", c.project}, c.keep);
        EXPECT_EQ(model->baseImage().size(), c.size);
        EXPECT_EQ(model->scale(), c.scale);
        EXPECT_EQ(model->padding(), c.padding);
        EXPECT_EQ(model->sourcePath, scratch + "/shot.png");
    }
}

TEST_F(ImageToolsTest, SavingBeautifiedCaptures) {
    HistoryManager::setFileNamer([](const QString& ext, const QDateTime&, const CaptureContext& c, double) {
        return c.appName.value_or("Edit") + " - " + c.windowTitle.value_or("none") + "." + ext;
    });
    const QImage pixels = solid(60, 40, Qt::red);
    // Qt writes no GIF: ImageMagick makes that one.
    auto capture = [&](const QString& name, const char* format) {
        const QString path = history + "/" + name;
        if (QByteArray(format) == "GIF") {
            EXPECT_TRUE(pixels.save(path + ".png", "PNG"));
            EXPECT_EQ(QProcess::execute("convert", {path + ".png", path}), 0) << "ImageMagick's convert is needed";
            QFile::remove(path + ".png");
        } else {
            EXPECT_TRUE(pixels.save(path, format));
        }
        HistoryIndex::shared().index(path, CaptureContext{QString("Terminal"), QString("notes"), {}, {}});
        return path;
    };
    auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QString outside = scratch + "/outside.png";
    ASSERT_TRUE(pixels.save(outside, "PNG"));
    const QByteArray outsideBytes = bytesOf(outside);

    struct Case {
        const char* label;
        QString source;           // a capture id or, starting with "/", a path
        Json args;                // beside the source
        bool replaced;            // the result is the source itself
        QByteArray magic;         // how the stored file begins
        bool project = true;      // a project exists afterwards
        QString note;             // a note the result carries
    };
    const QByteArray png("\x89PNG"), jpeg("\xFF\xD8\xFF");
    const std::vector<Case> cases{
        {"new", capture("A.png", "PNG"), {{"padding", 10}}, false, png},
        {"Replace is no replace", capture("B.png", "PNG"), {{"padding", 10}, {"save", "Replace"}}, false, png},
        {"replace", capture("C.png", "PNG"), {{"padding", 10}, {"save", " replace "}}, true, png},
        {"jpeg replaced flat", capture("D.jpeg", "JPEG"), {{"padding", 10}, {"save", "replace"}}, true, jpeg},
        {"gif kept", capture("E.gif", "GIF"), {{"padding", 10}, {"save", "replace"}}, false, png, true,
         "\u201C" "E.gif\u201D was left as it is: Framelux doesn't write GIF files, so the edit is a new capture."},
        {"outside", outside, {{"padding", 10}, {"save", "replace"}}, false, png},
        {"jpg over transparency", capture("F.png", "PNG"), {{"padding", 10}, {"format", "jpg"}}, false, jpeg},
        {"opaque render as jpg", capture("G.png", "PNG"), {{"format", "jpg"}, {"window_shadow", false}}, false, jpeg},
        {"no preview", capture("H.png", "PNG"), {{"padding", 10}, {"return_image", "no"}}, false, png},
        {"unwritable format", capture("J.png", "PNG"), {{"padding", 10}, {"format", "tiff"}}, false, png, true,
         "\u201Ctiff\u201D can't be written here; the capture is PNG."},
        {"projects off", capture("I.png", "PNG"), {{"padding", 10}, {"save", "replace"}}, true, png, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Defaults::shared().set("saveEditableProjects", c.project);
        const QString sourceName = QFileInfo(c.source).fileName();
        if (!c.project) ASSERT_TRUE(ProjectStore::saveEncoded("stale", c.source));
        Json args = c.args;
        args[c.source.startsWith(history) ? "capture_id" : "path"] =
            (c.source.startsWith(history) ? sourceName : c.source).toStdString();
        const ToolOutput out = awaitTask(AnnotateActions::beautify(ToolArgs(args), context()));
        const QString stored = QString::fromStdString(out.json.at("path").get<std::string>());
        const QString name = QFileInfo(stored).fileName();
        EXPECT_EQ(stored == c.source, c.replaced) << stored.toStdString();
        EXPECT_EQ(QFileInfo(stored).absolutePath(), history);
        EXPECT_EQ(out.json.at("capture_id"), name.toStdString());
        EXPECT_TRUE(bytesOf(stored).startsWith(c.magic));
        EXPECT_TRUE(out.summary && out.summary->endsWith(" \u2192 " + name));
        EXPECT_EQ(ProjectStore::hasProject(stored), c.project);
        EXPECT_EQ(out.json.at("editable_project"), c.project);
        EXPECT_EQ(out.images.empty(), args.contains("return_image"));
        if (!c.note.isEmpty()) EXPECT_TRUE(out.notes.contains(c.note)) << out.notes.join('|').toStdString();
        if (c.source.startsWith(history) && !c.replaced)
            EXPECT_TRUE(name.startsWith("Terminal - notes")) << name.toStdString();
        if (!c.source.startsWith(history)) {
            EXPECT_EQ(bytesOf(c.source), outsideBytes);
            EXPECT_TRUE(name.startsWith("Edit - none")) << name.toStdString();
        }
        // Transparent margins of a JPEG are white; the picture keeps its pixels.
        const QImage written(stored);
        ASSERT_FALSE(written.isNull());
        if (c.magic == jpeg && args.contains("padding")) {
            EXPECT_EQ(written.size(), QSize(80, 60));
            EXPECT_GT(qGray(written.pixel(1, 1)), 245);
            EXPECT_GT(qRed(written.pixel(40, 30)), 200);
        }
        if (c.source.startsWith(history)) {
            ASSERT_TRUE(TestSupport::waitUntil([&] { return HistoryIndex::shared().record(name).has_value(); }));
            EXPECT_EQ(HistoryIndex::shared().record(name)->app, QString("Terminal"));
            EXPECT_EQ(HistoryIndex::shared().record(name)->window, QString("notes"));
        }
    }
    HistoryManager::setFileNamer({});
}

TEST_F(ImageToolsTest, AResultPastTheSizeLimitsIsRefusedBeforeItIsMade) {
    // A tiny capture whose project asks for padding 20000 a side: the result
    // would be over 40000 pixels a side, and no edit makes it.
    EditorModel crafted(solid(4, 4, Qt::blue), 1);
    crafted.setPadding(20000);
    const std::optional<ProjectDocument> document = crafted.makeProject();
    ASSERT_TRUE(document);
    const QString capture = history + "/padded.png";
    ASSERT_TRUE(solid(4, 4, Qt::blue).save(capture, "PNG"));
    ASSERT_TRUE(ProjectStore::saveEncoded(document->encode(), capture));
    const QStringList before = QDir(history).entryList(QDir::Files);
    try {
        awaitTask(AnnotateActions::beautify(ToolArgs(Json{{"capture_id", "padded.png"}, {"corner_radius", 4}}), context()));
        ADD_FAILURE() << "the edit was made";
    } catch (const ToolError& e) {
        EXPECT_EQ(e.message(), "Could not save: the result would be over 20000 pixels.");
    }
    EXPECT_EQ(QDir(history).entryList(QDir::Files), before);
}

} // namespace inImageToolsTest
