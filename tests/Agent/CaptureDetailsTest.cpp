// get_capture over real files: rendered text read by the real recogniser,
// ffmpeg movies and GIFs, a PDF written by Qt, project documents written by
// Python's plistlib; and the media facts of movies and GIFs.

#include "Agent/LibraryActions.h"
#include "Agent/MCPSession.h"
#include "Agent/PreviewRedaction.h"
#include "Agent/VideoActions.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "Platform/AwaitTask.h"
#include "Platform/MediaProbe.h"
#include "Settings/Prefs.h"
#include "LibraryFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace inCaptureDetailsTest {

namespace {

using namespace LibraryFixtures;

std::shared_ptr<MCPSession> newSession() { return std::make_shared<MCPSession>(nullptr, PeerIdentity{}); }

class CaptureDetailsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Prefs::registerDefaults();
        AgentAccess& access = AgentAccess::shared();
        access.setPolicy(AgentAccess::Policy::allow, AgentAccess::Category::history);
        access.setImageSharing(AgentAccess::ImageSharing::full);
        access.setRedactForAgents(false);
        history = HistoryManager::shared().directory();
        QDir().mkpath(history);
        QDir().mkpath(ProjectStore::directory());
        scratch = TestSupport::home() + "/details-" + QString::number(++counter);
        QDir().mkpath(scratch);
    }
    void TearDown() override {
        PreviewRedaction::restoreDefault();
        HistoryIndex::setTextScanner({});
    }

    // Stores the file in the history and waits for its record, with the
    // text the index "read".
    QString indexed(const QString& name, const QString& indexText, const std::function<bool(const QString&)>& make) {
        const QString path = history + "/" + name;
        EXPECT_TRUE(make(path)) << name.toStdString();
        HistoryIndex::setTextScanner([indexText](const QImage&) { return indexText; });
        HistoryIndex& index = HistoryIndex::shared();
        index.index(path, CaptureContext{QStringLiteral("Mail"), QStringLiteral("Inbox"), {}, {}});
        EXPECT_TRUE(TestSupport::waitUntil([&] { return index.pending() == 0 && index.record(name)->width > 0; }, 20000));
        return path;
    }

    ToolOutput get(Json args) {
        return awaitTask(LibraryActions::get(ToolArgs(std::move(args)), ToolContext{session}));
    }

    std::shared_ptr<MCPSession> session = newSession();
    QString history, scratch;
    static inline int counter = 0;
};

TEST_F(CaptureDetailsTest, ImageTextComesFromTheIndexElseFromRecognition) {
    const QString saved = indexed("details indexed.png", "words the index read", [](const QString& p) {
        return textImage("PIXELS SAY OTHERWISE").save(p);
    });
    const ToolOutput fromIndex = get({{"capture_id", "details indexed.png"}});
    EXPECT_EQ(fromIndex.json["text"], "words the index read");
    EXPECT_EQ(fromIndex.json["capture_id"], "details indexed.png");
    EXPECT_EQ(fromIndex.json["path"], saved.toStdString());
    EXPECT_EQ(fromIndex.json["app"], "Mail");
    EXPECT_EQ(fromIndex.json["window"], "Inbox");
    EXPECT_EQ(fromIndex.json["width"], 1000);
    EXPECT_EQ(fromIndex.json["kind"], "image");
    EXPECT_TRUE(fromIndex.json["bytes"].get<qint64>() > 0);
    EXPECT_FALSE(fromIndex.json.contains("keep"));
    EXPECT_EQ(fromIndex.summary, "Opened details indexed.png");
    ASSERT_EQ(fromIndex.images.size(), 1u);
    EXPECT_EQ(fromIndex.json["preview"]["width"], 1000);

    // include_text false: no text even though the index has some.
    EXPECT_FALSE(get({{"capture_id", "details indexed.png"}, {"include_text", false}}).json.contains("text"));
    EXPECT_TRUE(get({{"capture_id", "details indexed.png"}, {"include_image", "no"}}).images.empty());

    // An empty record text: the image is read now, and the index keeps its empty text.
    indexed("details unread.png", "", [](const QString& p) { return textImage("RECEIPT NUMBER 4711").save(p); });
    const ToolOutput read = get({{"capture_id", "details unread.png"}});
    EXPECT_TRUE(QString::fromStdString(read.json["text"]).contains("RECEIPT NUMBER 4711")) << read.json["text"];
    EXPECT_EQ(HistoryIndex::shared().record("details unread.png")->text, "");
}

TEST_F(CaptureDetailsTest, MaskingAndTheTextBudget) {
    indexed("details mail.png", "write to ann@example.com today", [](const QString& p) {
        return textImage("x").save(p);
    });
    AgentAccess::shared().setRedactForAgents(true);
    // No scanner to mask it: the text is withheld, never sent as it is.
    PreviewRedaction::install({});
    EXPECT_FALSE(get({{"capture_id", "details mail.png"}, {"include_image", false}}).json.contains("text"));
    PreviewRedaction::install({{}, [](const QString& text) {
                                   return QString(text).replace(QRegularExpression("\\S+@\\S+"), "[email hidden]");
                               }});
    EXPECT_EQ(get({{"capture_id", "details mail.png"}, {"include_image", false}}).json["text"],
              "write to [email hidden] today");
    EXPECT_EQ(HistoryIndex::shared().record("details mail.png")->text, "write to ann@example.com today");
    AgentAccess::shared().setRedactForAgents(false);

}

TEST_F(CaptureDetailsTest, KeptPreviewsAreMaskedOnEveryCall) {
    // A large capture opened again comes from the kept reduced picture; the
    // masking and sharing choices still apply to each call as it is made.
    indexed("details big.png", "t", [](const QString& p) { return textImage("CARD 4111", {3200, 1800}).save(p); });
    using Hit = PreviewRedaction::Hit;
    int scans = 0;
    PreviewRedaction::install({[&scans](QImage image, CancellationToken) -> QCoro::Task<std::vector<Hit>> {
                                   ++scans;
                                   EXPECT_EQ(image.size(), QSize(1568, 882));
                                   co_return std::vector<Hit>{{"card number", QRectF(0, 380, 800, 130)}}; // over the text
                               },
                               {}});
    const Json args{{"capture_id", "details big.png"}, {"include_text", false}};
    const ToolOutput plain = get(args);
    AgentAccess::shared().setRedactForAgents(true);
    const ToolOutput first = get(args), second = get(args);
    EXPECT_EQ(scans, 2);
    for (const ToolOutput* masked : {&first, &second}) {
        EXPECT_EQ(masked->json["preview_note"],
                  "1 sensitive item (card number) blurred in this preview only. The saved file is untouched.");
        ASSERT_EQ(masked->images.size(), 1u);
        EXPECT_NE(masked->images[0].data, plain.images[0].data);
        EXPECT_EQ(masked->json["preview"], plain.json["preview"]);
    }
    EXPECT_EQ(plain.json["preview"], (Json{{"width", 1568}, {"height", 882}, {"scale", 0.49}}));
    AgentAccess::shared().setRedactForAgents(false);
    const ToolOutput unmasked = get(args);
    EXPECT_FALSE(unmasked.json.contains("preview_note"));
    EXPECT_EQ(unmasked.images[0].data, plain.images[0].data);
    AgentAccess::shared().setImageSharing(AgentAccess::ImageSharing::none);
    EXPECT_TRUE(get(args).images.empty());
    AgentAccess::shared().setImageSharing(AgentAccess::ImageSharing::full);
}

TEST_F(CaptureDetailsTest, PdfAndDocumentsByPath) {
    const QString pdf = scratch + "/report.pdf";
    writeTextPdf(pdf, {"QUARTERLY SUMMARY PAGE ONE", "SECOND PAGE WORDS"});
    const ToolOutput out = get({{"path", pdf.toStdString()}});
    EXPECT_EQ(out.json["kind"], "image");
    EXPECT_FALSE(out.json.contains("editable_project") && out.json["editable_project"] == true);
    const QString text = QString::fromStdString(out.json.value("text", ""));
    EXPECT_TRUE(text.contains("QUARTERLY SUMMARY")) << text.toStdString();
    EXPECT_FALSE(text.contains("SECOND PAGE"));
    EXPECT_EQ(out.images.size(), 1u);
    EXPECT_EQ(out.summary, "Opened report.pdf");

    // A word-processor file is neither an image nor a page: no text, no preview.
    const QString docx = scratch + "/letter.docx";
    QFile f(docx);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("PK\x03\x04 not really a document");
    f.close();
    const ToolOutput doc = get({{"path", docx.toStdString()}});
    EXPECT_FALSE(doc.json.contains("text"));
    EXPECT_FALSE(doc.json.contains("preview"));
    EXPECT_TRUE(doc.images.empty());

    // A path into the history asks for history access like a capture id.
    indexed("details private.png", "secret", [](const QString& p) { return textImage("x").save(p); });
    AgentAccess::shared().setPolicy(AgentAccess::Policy::off, AgentAccess::Category::history);
    for (const Json& args : {Json{{"path", (history + "/details private.png").toStdString()}},
                             Json{{"path", (history + "/../History/details private.png").toStdString()}},
                             Json{{"capture_id", "details private.png"}}}) {
        try {
            get(args);
            ADD_FAILURE() << "opened without asking: " << args.dump();
        } catch (const ToolError& e) {
            EXPECT_TRUE(e.denied()) << e.message().toStdString();
        }
    }
    for (const char* bad : {"../x.png", ".hidden.png", "a/b.png"}) {
        try {
            get({{"capture_id", bad}});
            ADD_FAILURE() << bad;
        } catch (const ToolError& e) {
            EXPECT_FALSE(e.denied());
            EXPECT_TRUE(e.message().startsWith("Invalid capture id")) << e.message().toStdString();
        }
    }
}

TEST_F(CaptureDetailsTest, MoviesAndGifs) {
    const QString movie = indexed("details clip.mp4", "", [](const QString& p) {
        return ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2", "-pix_fmt", "yuv420p", "-c:v",
                       "libx264", p});
    });
    const ToolOutput clip = get({{"capture_id", "details clip.mp4"}});
    EXPECT_EQ(clip.json["kind"], "video");
    EXPECT_EQ(clip.json["duration_seconds"], 2.0);
    EXPECT_EQ(clip.json["fps"], 25.0);
    EXPECT_EQ(clip.json["codec"], "avc1");
    EXPECT_EQ(clip.json["audio_tracks"], 0);
    EXPECT_EQ(clip.json["width"], 320);
    EXPECT_EQ(clip.json["height"], 240);
    EXPECT_FALSE(clip.json.contains("text")) << "no recognition for movies";
    EXPECT_EQ(clip.images.size(), 1u);

    const QString gif = scratch + "/anim.gif";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1.2", gif}));
    const ToolOutput anim = get({{"path", gif.toStdString()}});
    EXPECT_EQ(anim.json["kind"], "gif");
    EXPECT_EQ(anim.json["frames"], 12);
    EXPECT_EQ(anim.json["duration_seconds"], 1.2);
    EXPECT_EQ(anim.json["width"], 64);
    EXPECT_FALSE(anim.json.contains("text"));
    EXPECT_EQ(anim.images.size(), 1u);
    (void)movie;
}

TEST_F(CaptureDetailsTest, AnnotationsAndCanvasFromTheProject) {
    indexed("details edited.png", "t", [](const QString& p) { return textImage("x", {240, 160}).save(p); });
    const QString project = ProjectStore::projectPath("details edited.png");
    ASSERT_TRUE(writeProject(project, true));
    const Json out = get({{"capture_id", "details edited.png"}, {"include_annotations", true}, {"include_image", false}}).json;
    EXPECT_EQ(out["editable_project"], true);
    ASSERT_EQ(out["annotations"].size(), 3u) << out.dump();
    const Json& arrow = out["annotations"][0];
    EXPECT_EQ(arrow["type"], "arrow");
    EXPECT_EQ(arrow["color"], "#FF0000FF");
    EXPECT_FALSE(arrow.contains("number"));
    EXPECT_FALSE(arrow.contains("text"));
    EXPECT_TRUE(arrow["rect"]["x"].get<double>() <= 10 && arrow["rect"]["width"].get<double>() >= 100) << arrow.dump();
    EXPECT_EQ(out["annotations"][1]["type"], "counter");
    EXPECT_EQ(out["annotations"][1]["number"], 3);
    EXPECT_EQ(out["annotations"][1]["color"], "#0000FF80");
    EXPECT_EQ(out["annotations"][2]["text"], "Look here");
    EXPECT_EQ(out["canvas"], (Json{{"padding", 48.0},
                                   {"corner_radius", 12.0},
                                   {"background", "ocean"},
                                   {"window_capture", true},
                                   {"base_image", {{"width", 200}, {"height", 100}, {"x", 20}, {"y", 30}}}}));

    EXPECT_FALSE(get({{"capture_id", "details edited.png"}, {"include_image", false}}).json.contains("annotations"));

    // No annotations: an empty list and the canvas.
    ASSERT_TRUE(writeProject(project, false));
    const Json empty = get({{"capture_id", "details edited.png"}, {"include_annotations", true}, {"include_image", false}}).json;
    EXPECT_EQ(empty["annotations"], Json::array());
    EXPECT_TRUE(empty.contains("canvas"));

    // A damaged project, and none at all: no annotations, no error.
    QFile damaged(project);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("bplist00 cut short");
    damaged.close();
    for (int i = 0; i < 2; ++i) {
        const Json none = get({{"capture_id", "details edited.png"}, {"include_annotations", true}, {"include_image", false}}).json;
        EXPECT_FALSE(none.contains("annotations") || none.contains("canvas")) << none.dump();
        QFile::remove(project);
    }
}

// Three 1x1 frames: delays of 5 and 5 hundredths, then a frame without a
// graphic control block.
QByteArray threeFrameGif() {
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
    gif += QByteArray("\x00\x00\x00\xff\xff\xff", 6);
    const QByteArray control("\x21\xf9\x04\x00\x05\x00\x00\x00", 8);
    const QByteArray image("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    gif += control + image + control + image + image;
    gif += '\x3b';
    return gif;
}

TEST(MediaFacts, GifDelaysMoviesAndOtherFiles) {
    const QString dir = TestSupport::home() + "/media-facts";
    QDir().mkpath(dir);
    QFile gif(dir + "/three.gif");
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.write(threeFrameGif());
    gif.close();
    EXPECT_EQ(awaitTask(VideoActions::mediaInfo(gif.fileName())), (Json{{"frames", 3}, {"duration_seconds", 0.2}}));

    QFile png(dir + "/not.gif");
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write("\x89PNG\r\n\x1a\n");
    png.close();
    EXPECT_EQ(awaitTask(VideoActions::mediaInfo(png.fileName())), Json::object());
    EXPECT_EQ(awaitTask(VideoActions::mediaInfo(dir + "/picture.png")), Json::object());

    // 29.97 fps with a stereo track; a missing movie still has its two zeros.
    const QString movie = dir + "/ntsc.mov";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=30000/1001", "-f", "lavfi", "-i",
                        "sine=frequency=440", "-t", "1", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-c:a", "aac", movie}));
    const Json facts = awaitTask(VideoActions::mediaInfo(movie));
    EXPECT_EQ(facts["fps"], 30.0);
    EXPECT_EQ(facts["audio_tracks"], 1);
    EXPECT_EQ(facts["codec"], "avc1");
    EXPECT_NEAR(facts["duration_seconds"].get<double>(), 1.0, 0.05);
    EXPECT_EQ(awaitTask(VideoActions::mediaInfo(dir + "/missing.mp4")), (Json{{"duration_seconds", 0.0}, {"audio_tracks", 0}}));
}

} // namespace

} // namespace inCaptureDetailsTest
