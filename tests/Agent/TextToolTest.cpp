// extract_text on real files with the real recogniser: text, codes, boxes
// in the full image's pixels, find, the clipboard, the note file, masking,
// and the size budget of the boxes.

#include "Agent/AgentAccess.h"
#include "Agent/CaptureActions.h"
#include "Agent/MCPSession.h"
#include "Agent/PreviewRedaction.h"
#include "Platform/AwaitTask.h"
#include "Settings/Prefs.h"
#include "Platform/Defaults.h"
#include "../OCR/OcrTestSupport.h"
#include "PdfFixtures.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

namespace inTextToolTest {

namespace {

// Dark text on white, large enough for any recogniser.
QImage page(QSize size, const std::vector<std::pair<QPoint, QString>>& lines, int pointSize = 40) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pointSize);
    p.setFont(font);
    p.setPen(Qt::black);
    for (const auto& [at, text] : lines) p.drawText(at, text);
    return image;
}

class TextToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        Prefs::registerDefaults();
        folder = TestSupport::home() + "/text-tool";
        QDir().mkpath(folder);
    }
    void TearDown() override {
        AgentAccess::shared().setRedactForAgents(false);
        PreviewRedaction::restoreDefault();
    }

    ToolOutput run(Json args) {
        return OcrTest::await(CaptureActions::text(ToolArgs(std::move(args)), ToolContext{session}));
    }
    QString save(const QImage& image, const QString& name) {
        const QString path = folder + "/" + name;
        EXPECT_TRUE(image.save(path));
        return path;
    }
    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }

    std::shared_ptr<MCPSession> session = std::make_shared<MCPSession>(nullptr, PeerIdentity{});
    QString folder;
};

TEST_F(TextToolTest, ReadsTextCodesAndBoxesFromAFile) {
    QImage image = page({900, 400}, {{{30, 80}, "Quarterly report"}, {{30, 200}, "Budget approved"}});
    {
        QPainter p(&image);
        p.drawImage(640, 120, OcrTest::barcode(ZXing::BarcodeFormat::QRCode, "https://example.com/q", 200, 200));
    }
    const QString path = save(image, "report.png");
    const ToolOutput out = run({{"path", path.toStdString()}, {"detail", "lines"}, {"find", "budget"},
                                {"copy_to_clipboard", true}});
    const Json& j = out.json;
    const QString text = QString::fromStdString(j["text"].get<std::string>());
    EXPECT_TRUE(text.contains("Quarterly report")) << text.toStdString();
    EXPECT_TRUE(text.contains("Budget approved")) << text.toStdString();
    EXPECT_EQ(j["codes"], Json{"https://example.com/q"});
    EXPECT_EQ(j["image_size"], (Json{{"width", 900}, {"height", 400}}));
    EXPECT_EQ(j["source"]["path"], path.toStdString());
    EXPECT_EQ(j["copied_to_clipboard"], true);
    EXPECT_EQ(clipboardText(), text);
    EXPECT_EQ(out.summary, "Read " + QString::number(text.size()) + " characters");
    // The code's modules may give stray lines of their own; the text lines
    // come in reading order with boxes on their glyphs (baseline 200, 40 px font).
    std::vector<Json> textLines;
    for (const Json& line : j["lines"])
        if (line["text"] == "Quarterly report" || line["text"] == "Budget approved") textLines.push_back(line);
    ASSERT_EQ(textLines.size(), 2u) << j["lines"].dump();
    EXPECT_EQ(textLines[0]["text"], "Quarterly report");
    const Json& second = textLines[1]["rect"];
    EXPECT_NEAR(second["x"].get<double>(), 30, 12);
    EXPECT_NEAR(second["y"].get<double>() + second["height"].get<double>(), 200, 14);
    ASSERT_EQ(j["found"].size(), 1u);
    EXPECT_EQ(j["found"][0]["text"], "Budget");
    EXPECT_FALSE(j.contains("saved_to_notes"));
}

TEST_F(TextToolTest, LargeImagesAreReadScaledAndBoxedAtFullSize) {
    const QString path = save(page({6000, 3000}, {{{4200, 1500}, "Far right corner"}}, 120), "wide.png");
    const ToolOutput out = run({{"path", path.toStdString()}, {"detail", "words"}});
    EXPECT_EQ(out.json["image_size"], (Json{{"width", 6000}, {"height", 3000}}));
    ASSERT_FALSE(out.json["words"].empty()) << out.json.dump();
    const Json& first = out.json["words"][0]["rect"];
    EXPECT_NEAR(first["x"].get<double>(), 4200, 40) << "boxes are in the 6000 px space";
}

TEST_F(TextToolTest, CodesOnlyGoToTheClipboardLineByLine) {
    QImage image(700, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.drawImage(20, 20, OcrTest::barcode(ZXing::BarcodeFormat::QRCode, "first code", 220, 220));
        p.drawImage(400, 20, OcrTest::barcode(ZXing::BarcodeFormat::QRCode, "second code", 220, 220));
    }
    const QString path = save(image, "codes.png");
    const ToolOutput out = run({{"path", path.toStdString()}, {"copy_to_clipboard", true}, {"save_to_notes", true},
                                {"find", "  "}, {"detail", "Lines"}});
    EXPECT_EQ(out.json["codes"].size(), 2u);
    // The recogniser may read stray text in the modules; only without any
    // text do the payloads go to the clipboard.
    if (out.json["text"] == "") {
        QStringList lines = clipboardText().split('\n');
        lines.sort();
        EXPECT_EQ(lines, (QStringList{"first code", "second code"}));
        EXPECT_FALSE(out.json.contains("saved_to_notes")) << "no note without text";
    } else {
        EXPECT_EQ(clipboardText().toStdString(), out.json["text"].get<std::string>());
    }
    EXPECT_FALSE(out.json.contains("found"));
    EXPECT_FALSE(out.json.contains("lines"));
    EXPECT_FALSE(out.json.contains("Lines"));
}

TEST_F(TextToolTest, HiddenSensitiveTextIsMaskedForTheAgentOnly) {
    ASSERT_TRUE(PreviewRedaction::masksText());
    AgentAccess::shared().setRedactForAgents(true);
    const QString savedIn = TestSupport::home() + "/notes-out";
    QDir().mkpath(savedIn);
    Defaults::shared().set(QStringLiteral("saveDirectory"), savedIn);
    const QString path = save(page({1000, 200}, {{{20, 100}, "Mail jane.doe@example.com"}}), "mail.png");
    const ToolOutput out = run({{"path", path.toStdString()}, {"copy_to_clipboard", true}, {"save_to_notes", true},
                                {"detail", "words"}});
    const QString text = QString::fromStdString(out.json["text"].get<std::string>());
    EXPECT_FALSE(text.contains("jane.doe@example.com")) << text.toStdString();
    EXPECT_TRUE(text.contains("[email hidden]")) << text.toStdString();
    EXPECT_TRUE(clipboardText().contains("jane.doe@example.com")) << clipboardText().toStdString();
    EXPECT_FALSE(QString::fromStdString(out.json["words"].dump()).contains("jane.doe@example.com"));
    EXPECT_EQ(out.json["saved_to_notes"], true);
    const QStringList notes = QDir(savedIn).entryList({"*.txt"});
    ASSERT_EQ(notes.size(), 1);
    // The agent and the user are told where the text went, and nothing
    // about a notes application that refused.
    EXPECT_TRUE(out.notes.contains("Saved as " + notes.front())) << out.notes.join(" | ").toStdString();
    EXPECT_EQ(Toast::panel() ? Toast::panel()->accessibleName() : QString(), "Saved as " + notes.front());
    const AgentTool tool = CaptureActions::textTool();
    EXPECT_EQ(tool.schema["properties"]["save_to_notes"]["description"], "Save the text as a .txt file in the save folder.");
    EXPECT_TRUE(tool.description.endsWith("copies the text or saves it as a .txt file.")) << tool.description.toStdString();
    EXPECT_FALSE(tool.description.contains("Notes"));
    QFile note(savedIn + "/" + notes.front());
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    EXPECT_TRUE(note.readAll().contains("jane.doe@example.com"));
    EXPECT_EQ(out.summary, "Read " + QString::number(clipboardText().size()) + " characters");
}

TEST_F(TextToolTest, SourcesAndMissingInput) {
    try {
        run(Json::object());
        ADD_FAILURE() << "no source accepted";
    } catch (const ToolError& e) {
        EXPECT_EQ(e.message(), "Pass `capture_id` (from Framelux's history) or `path` (an absolute file path).");
    }
    const QString pdf = folder + "/two.pdf";
    ASSERT_TRUE(PdfFixtures::write(pdf, {{}, {}}));
    const ToolOutput fromPage = run({{"path", pdf.toStdString()}, {"page", 2}});
    EXPECT_EQ(fromPage.json["source"]["path"], pdf.toStdString());
    EXPECT_EQ(fromPage.json["source"]["page"], 2);

    QGuiApplication::clipboard()->setImage(page({300, 100}, {{{10, 60}, "Clip"}}));
    EXPECT_EQ(run({{"from_clipboard", true}}).json["source"], (Json{{"clipboard", true}}));
}

TEST_F(TextToolTest, BoxesAreCutToTheBudgetWithANote) {
    Json json{{"text", std::string(1000, 'a')}, {"words", Json::array()}};
    for (int i = 0; i < 5000; ++i)
        json["words"].push_back(Json{{"text", "word" + std::to_string(i)},
                                     {"rect", {{"x", i}, {"y", 10.5}, {"width", 40}, {"height", 12}}}});
    QStringList notes;
    CaptureActions::fitBoxes(json, "words", CaptureActions::maxTextJSON, notes);
    EXPECT_LE(json.dump().size(), size_t(CaptureActions::maxTextJSON));
    const size_t kept = json["words"].size();
    EXPECT_GT(kept, 500u);
    EXPECT_LT(kept, 5000u);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.front(), QStringLiteral("words: %1 of 5000 shown; use `find`").arg(kept));

    QStringList none;
    Json small{{"lines", Json::array({Json{{"text", "x"}}})}};
    CaptureActions::fitBoxes(small, "lines", CaptureActions::maxTextJSON, none);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(small["lines"].size(), 1u);
}

} // namespace

} // namespace inTextToolTest
