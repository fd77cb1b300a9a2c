// The image tools end to end: the official MCP client SDK (tests/node)
// drives the built framelux-mcp against the real framelux on the X display,
// with a temporary home whose history holds captures made here (one with a
// padded project, one whose project holds an address in a text), two
// presets of the same name, files to refuse, a UI capture with known words,
// screens with known secrets and pictures with known subjects.

#include "Agent/AgentJSON.h"
#include "Agent/AgentSocket.h"
#include "Editor/CutOutScenes.h"
#include "Editor/EditorModel.h"
#include "Editor/ProjectStore.h"
#include "Editor/SensitiveFixtures.h"
#include "Editor/SensitiveScanner.h"
#include "History/HistoryManager.h"
#include "Platform/Paths.h"
#include "Platform/Defaults.h"
#include "Settings/PresetStore.h"
#include "LibraryFixtures.h"
#include "NodeClient.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "UICaptureFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace inImageToolsX11Test {

namespace {

using TestSupport::Child;
using TestSupport::nodeFolder;

QImage picture(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QPainter p(&image);
    p.fillRect(QRect(QPoint(10, 10), size / 2), Qt::black);
    return image;
}

void savePNG(const QImage& image, const QString& path) { ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString(); }

// A history capture with its project: the picture, the padding and the annotations.
void saveWithProject(const QImage& picture, double padding, const QList<Annotation>& annotations, const QString& path) {
    EditorModel model(picture, 1);
    model.setBackground(BackgroundStyle::none);
    model.setPadding(padding);
    model.setAnnotations(annotations);
    const std::optional<QImage> rendered = model.renderFinal();
    ASSERT_TRUE(rendered && rendered->save(path, "PNG"));
    ASSERT_TRUE(ProjectStore::saveEncoded(model.makeProject()->encode(), path));
}

// A page of small words whose reading takes a while (seconds, not the
// fraction of one a UI capture takes).
QImage densePage() {
    const QStringList words{"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
    QStringList lines;
    for (int row = 0; row < 50; ++row) {
        QStringList line;
        for (int i = 0; i < 24; ++i) line << words[(row * 7 + i * 3) % words.size()];
        lines << line.join(u' ');
    }
    return LibraryFixtures::textImage(lines.join(u'\n'), {1920, 1080}, 16);
}

// annotate_image's inputs: a 1920 x 1080 UI capture with known words, a page
// of small words never read before the abort, a 3136 x 1000 capture and a
// history capture whose project has 64 px padding and two annotations.
Json annotateFixtures(const QString& scratch, const QString& history) {
    savePNG(uiCapture(), scratch + "/ui.png");
    savePNG(densePage(), scratch + "/dense.png");
    savePNG(picture({3136, 1000}, Qt::white), scratch + "/wide.png");
    saveWithProject(picture({200, 100}, Qt::white), 64,
                    {Annotation(EditorTool::rect, {5, 5}, {50, 50}), Annotation(EditorTool::arrow, {1, 1}, {9, 9})},
                    history + "/Padded.png");
    return Json{{"ui", (scratch + "/ui.png").toStdString()},
                {"dense", (scratch + "/dense.png").toStdString()},
                {"wide", (scratch + "/wide.png").toStdString()},
                {"padded", "Padded.png"}};
}

// redact_sensitive_data's inputs: the screen of every kind and three pages
// (form, terminal, chat; 14 to 40 px; light and dark), each with the secrets
// seeded in it, and a history capture whose project has an address only in a
// text annotation.
Json redactFixtures(const QString& scratch, const QString& history) {
    using SensitiveFixtures::Layout;
    std::vector<SensitiveFixtures::Fixture> inputs{
        SensitiveFixtures::screen(),
        SensitiveFixtures::render({Layout::form, "DejaVu Sans", 14, 2, false}),
        SensitiveFixtures::render({Layout::terminal, "DejaVu Sans Mono", 20, 1, true}),
        SensitiveFixtures::render({Layout::chat, "Nimbus Sans", 40, 1, false}),
    };
    Json pages = Json::array();
    for (const SensitiveFixtures::Fixture& f : inputs) {
        const QString path = scratch + "/" + f.name + ".png";
        savePNG(f.image, path);
        Json secrets = Json::array();
        for (const SensitiveHit& hit : SensitiveScanner::hitsInLines(f.lines, f.image.size()))
            secrets.push_back(hit.sample.toStdString());
        pages.push_back(Json{{"path", path.toStdString()}, {"secrets", secrets}});
    }
    Annotation text(EditorTool::text, {20, 40}, {20, 40});
    text.text = "write to ann.lee@example.com";
    saveWithProject(picture({300, 200}, QColor(250, 250, 250)), 0,
                    {text, Annotation(EditorTool::arrow, {10, 10}, {90, 90})}, history + "/Noted.png");
    return Json{{"pages", pages}, {"name", SensitiveFixtures::screenName.toStdString()}, {"noted", "Noted.png"}};
}

// remove_background's inputs: scenes of one, two and no subjects, a blue
// history capture and a one-page PDF (a red square on white) as backdrops.
Json cutoutFixtures(const QString& scratch, const QString& history) {
    using namespace CutOutScenes;
    Json scenes = Json::object();
    for (const auto& [key, subject] : {std::pair{"one", Subject::texturedShape}, std::pair{"two", Subject::twoShapes},
                                       std::pair{"none", Subject::none}}) {
        const Scene s = make(Backdrop::flat, subject, {400, 300});
        const QString path = scratch + "/" + s.name + ".png";
        savePNG(s.image, path);
        scenes[key] = Json{{"path", path.toStdString()},
                           {"extent", {s.extent.x(), s.extent.y(), s.extent.width(), s.extent.height()}}};
    }
    savePNG(picture({200, 100}, Qt::blue), history + "/Backdrop.png");
    QFile pdf(scratch + "/backdrop.PDF");
    EXPECT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write(PdfFixtures::make({{200, 100}}));
    scenes["backdrop"] = "Backdrop.png";
    scenes["pdf"] = pdf.fileName().toStdString();
    return scenes;
}

// Runs one phase of the client script against a fresh app whose home holds
// every fixture.
void runPhase(const char* phase) {
    REQUIRE_X_SERVER();
    if (!QFileInfo::exists(nodeFolder() + "/node_modules/@modelcontextprotocol/sdk"))
        GTEST_SKIP() << "the MCP client SDK is not installed: run scripts/setup";
    for (const char* tool : {"convert", "compare", "identify", "xclip", "python3", "tesseract", "ffmpeg", "img2pdf", "pdfinfo"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is missing";
    qunsetenv("FRAMELUX_AGENT_TRUST_ANY_PEER");

    const QString scratch = TestSupport::home() + "/image-tools-e2e";
    QDir().mkpath(scratch);
    const QString history = HistoryManager::shared().directory();
    QDir().mkpath(history);
    ASSERT_TRUE(picture({400, 300}, Qt::red).save(history + "/Shot.png", "PNG"));
    // Its record: the app and window it was taken from.
    {
        const Json record{{"name", "Shot.png"}, {"text", ""}, {"app", "Terminal"}, {"window", "notes"},
                          {"date", "2026-01-01T00:00:00Z"}, {"kind", "image"}, {"width", 400}, {"height", 300},
                          {"keep", false}};
        QFile index(Paths::dataFolder() + "/index.json");
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(QByteArray::fromStdString(Json{{"version", 1}, {"records", Json::array({record})}}.dump()));
    }
    ASSERT_TRUE(picture({300, 200}, Qt::blue).save(scratch + "/outside.png", "PNG"));
    ASSERT_TRUE(picture({120, 90}, Qt::green).save(scratch + "/clip.png", "PNG"));
    QImage blank(400, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    ASSERT_TRUE(blank.save(scratch + "/blank.png", "PNG"));
    const Json annotate = annotateFixtures(scratch, history);
    const Json redact = redactFixtures(scratch, history);
    const Json cutout = cutoutFixtures(scratch, history);

    // The active preset comes after one of the same name.
    PresetStore::shared().setPresets({{QUuid::createUuid(), "Soft", "sunset", 20, 4},
                                      {QUuid::createUuid(), "soft", "candy", 80, 12}});
    PresetStore::shared().setActiveID(PresetStore::shared().presets()[1].id);
    Defaults::shared().set("agentPolicies", QVariantMap{{"history", "ask"}, {"manage", "allow"}});
    Defaults::shared().set("saveEditableProjects", true);
    Defaults::shared().set("imageFormat", "png");
    Defaults::shared().set("filenameTemplate", "Framelux {app} {window} {date} at {time}");
    Defaults::shared().set("shareStats", true);
    // Found texts reach the agent as they are: the redaction's values and extract_text's reading.
    Defaults::shared().set("agentRedact", false);
    Defaults::shared().flush();

    const QString log = scratch + "/app.log";
    Child app;
    app.process.setStandardOutputFile(log);
    app.process.setStandardErrorFile(log, QIODevice::Append);
    app.process.start(TestSupport::binFolder() + "/framelux", {"--background"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return QFileInfo::exists(AgentSocket::path()); }, 15000));

    const Json config{
        {"bridge", (TestSupport::binFolder() + "/framelux-mcp").toStdString()},
        {"appPid", app.process.processId()},
        {"scratch", scratch.toStdString()},
        {"history", history.toStdString()},
        {"dataFolder", Paths::dataFolder().toStdString()},
        {"projects", ProjectStore::directory().toStdString()},
        {"settingsFile", Defaults::shared().filePath().toStdString()},
        {"scratchShot", (qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", scratch) + "/image-prompt.png").toStdString()},
        {"blank", (scratch + "/blank.png").toStdString()},
        {"annotate", annotate},
        {"redact", redact},
        {"cutout", cutout},
        {"phase", phase},
    };
    const NodeClient::Run node = NodeClient::run("e2e_image_tools.mjs", config, scratch + "/config.json");
    EXPECT_TRUE(node.ok) << node.output.toStdString();
}

} // namespace

TEST(ImageToolsX11, BeautifyThroughTheBridge) { runPhase("beautify"); }
TEST(ImageToolsX11, AnnotateThroughTheBridge) { runPhase("annotate"); }
TEST(ImageToolsX11, RedactThroughTheBridge) { runPhase("redact"); }
TEST(ImageToolsX11, RedactedSecretsDoNotReadBack) { runPhase("unreadable"); }
TEST(ImageToolsX11, RemoveBackgroundThroughTheBridge) { runPhase("cutout"); }
TEST(ImageToolsX11, CombineThroughTheBridge) { runPhase("combine"); }
TEST(ImageToolsX11, ExportThroughTheBridge) { runPhase("export"); }

} // namespace inImageToolsX11Test
