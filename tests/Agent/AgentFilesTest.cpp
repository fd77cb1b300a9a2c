// Agent file arguments, previews, PDF and document pages, copies and the
// capture-target arguments, over real files and the offscreen platform.

#include "Agent/AgentFiles.h"
#include "Agent/AgentImage.h"
#include "Agent/CaptureActions.h"
#include "Agent/DocumentPages.h"
#include "Agent/MCPSession.h"
#include "Agent/PreviewRedaction.h"
#include "History/HistoryManager.h"
#include "Platform/AwaitTask.h"
#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "PdfFixtures.h"
#include "Settings/Prefs.h"
#include "Formats/ImageFiles.h"
#include "Formats/ImageUtils.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QClipboard>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>

namespace inAgentFilesTest {

namespace {

using Sharing = AgentAccess::ImageSharing;

std::shared_ptr<MCPSession> newSession() { return std::make_shared<MCPSession>(nullptr, PeerIdentity{}); }

template <typename F> QString errorOf(F&& f) {
    try {
        f();
    } catch (const ToolError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("other: ") + e.what();
    }
    return QString();
}

void awaitVoid(QCoro::Task<> task) {
    auto wrapper = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    awaitTask(wrapper(std::move(task)));
}

QImage solid(int w, int h, QColor color, bool alpha = false) {
    QImage image(w, h, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    image.fill(color);
    return image;
}

QImage noise(int w, int h, bool alpha) {
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = alpha ? rng->generate() : (rng->generate() | 0xFF000000u);
    }
    return image;
}

QImage decoded(const ToolImage& image) {
    return QImage::fromData(QByteArray::fromBase64(image.data));
}

class AgentFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Prefs::registerDefaults();
        AgentAccess& access = AgentAccess::shared();
        access.setPolicy(AgentAccess::Policy::allow, AgentAccess::Category::history);
        access.setImageSharing(Sharing::full);
        access.setRedactForAgents(false);
        history = HistoryManager::shared().directory();
        QDir().mkpath(history);
        scratch = TestSupport::home() + "/scratch-" + QString::number(++counter);
        QDir().mkpath(scratch);
    }
    void TearDown() override {
        PreviewRedaction::restoreDefault();
        DocumentPages::setConverter(std::nullopt);
        DocumentPages::setTimeoutMs(60000);
    }
    ToolContext context() const { return ToolContext{session}; }

    std::shared_ptr<MCPSession> session = newSession();
    QString history, scratch;
    static inline int counter = 0;
};

TEST_F(AgentFilesTest, CaptureIdsAndPaths) {
    for (const QString& name : {QStringLiteral("Shot\u202F1.png"), QStringLiteral("lower.png"), QStringLiteral("case.png"),
                                QStringLiteral("Case.png")})
        ASSERT_TRUE(solid(4, 4, Qt::red).save(history + "/" + name, "PNG"));
    QDir().mkpath(history + "/folder.png");
    const QString outside = TestSupport::home() + "/outside.png";
    ASSERT_TRUE(solid(4, 4, Qt::blue).save(outside, "PNG"));

    struct Case {
        QString id;
        QString file;  // expected result (empty: error)
        QString error;
    };
    const std::vector<Case> cases{
        {"Shot 1.png", history + "/Shot\u202F1.png", {}},
        {"LOWER.PNG", history + "/lower.png", {}},
        {"case.png", history + "/case.png", {}},
        {"~/outside.png", outside, {}},
        {outside, outside, {}},
        {"folder/x.png", {}, "Invalid capture id \u201Cfolder/x.png\u201D."},
        {".case.png", {}, "Invalid capture id \u201C.case.png\u201D."},
        {"folder.png", {}, "No capture \u201C" "folder.png\u201D in Framelux's history. It may have been deleted. Use "
                           "search_history to find captures."},
        {"gone.png", {}, "No capture \u201Cgone.png\u201D in Framelux's history. It may have been deleted. Use "
                         "search_history to find captures."},
    };
    for (const Case& c : cases) {
        QString got;
        const QString error = errorOf([&] { got = awaitTask(AgentFiles::resolveID(c.id, context())); });
        EXPECT_EQ(error, c.error) << c.id.toStdString();
        EXPECT_EQ(got, c.file) << c.id.toStdString();
    }

    // With history access refused: the session's own capture still opens;
    // others, by id, by path or through a link into the folder, are refused.
    AgentAccess::shared().setPolicy(AgentAccess::Policy::off, AgentAccess::Category::history);
    session->ownedCaptures.insert("lower.png");
    EXPECT_EQ(awaitTask(AgentFiles::resolveID("lower.png", context())), history + "/lower.png");
    EXPECT_EQ(awaitTask(AgentFiles::resolveID(history + "/lower.png", context())), history + "/lower.png");
    EXPECT_EQ(awaitTask(AgentFiles::resolveID("~/outside.png", context())), outside);
    ASSERT_TRUE(QFile::link(history + "/case.png", TestSupport::home() + "/link.png"));
    for (const QString& id : {QStringLiteral("case.png"), history + "/case.png", QStringLiteral("~/link.png")}) {
        bool denied = false;
        try {
            awaitTask(AgentFiles::resolveID(id, context()));
        } catch (const ToolError& e) {
            denied = e.denied();
        }
        EXPECT_TRUE(denied) << id.toStdString();
    }
    bool deniedPath = false;
    try {
        awaitTask(AgentFiles::resolve(ToolArgs(Json{{"path", (history + "/case.png").toStdString()}}), context(),
                                      "capture_id", "path"));
    } catch (const ToolError& e) {
        deniedPath = e.denied();
    }
    EXPECT_TRUE(deniedPath);
    EXPECT_EQ(errorOf([&] { awaitTask(AgentFiles::resolve(ToolArgs(), context(), "capture_id", "path")); }),
              "Pass `capture_id` (from Framelux's history) or `path` (an absolute file path).");
}

TEST_F(AgentFilesTest, OnlyRegularFilesAreFound) {
    const QString fifo = scratch + "/pipe.png";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {scratch, fifo, QStringLiteral("/dev/null"), scratch + "/missing.png"})
        EXPECT_EQ(errorOf([&] { AgentFiles::resolvePath(path); }), "File not found: " + path);
    EXPECT_EQ(errorOf([&] { AgentFiles::resolvePath(scratch + "/../" + QFileInfo(scratch).fileName() + "/x"); }),
              "File not found: " + scratch + "/x");
    // A relative path names nothing an agent can know (the app's working
    // folder): refused like every path argument, by its name.
    ASSERT_TRUE(QDir::setCurrent(scratch));
    ASSERT_TRUE(QFile(scratch + "/here.png").open(QIODevice::WriteOnly));
    for (const auto& [path, key] : {std::pair<QString, QString>{"here.png", "path"}, {"./here.png", "path"},
                                    {"sub/../here.png", "background_path"}})
        EXPECT_EQ(errorOf([&] {
                      awaitTask(AgentFiles::resolve(ToolArgs(Json{{key.toStdString(), path.toStdString()}}), context(),
                                                    "background_capture_id", key));
                  }),
                  "`" + key + "` must be an absolute path (or start with \"~/\"): \u201C" + path + "\u201D.");
    ASSERT_TRUE(QDir::setCurrent(QDir::homePath()));
}

TEST_F(AgentFilesTest, PreviewSizesAndFormats) {
    struct Case {
        QImage image;
        QSize size;
        double scale;
        QString mime;
    };
    const std::vector<Case> cases{
        {solid(3000, 2000, Qt::darkCyan), {1568, 1045}, 0.5227, "image/jpeg"},
        {solid(1000, 800, Qt::darkCyan), {1000, 800}, 1, "image/jpeg"},
        {solid(500, 500, Qt::transparent, true), {500, 500}, 1, "image/png"},
        {solid(800, 600, Qt::transparent, true), {800, 600}, 1, "image/jpeg"},
    };
    for (const Case& c : cases) {
        ToolOutput output;
        awaitVoid(AgentFiles::attachPreview(c.image, &output, true));
        ASSERT_EQ(output.images.size(), 1u);
        EXPECT_EQ(output.images[0].mime, c.mime);
        const QImage back = decoded(output.images[0]);
        EXPECT_EQ(back.size(), c.size);
        EXPECT_EQ(output.json["preview"], (Json{{"width", c.size.width()}, {"height", c.size.height()}, {"scale", c.scale}}));
        if (c.mime == u"image/png") EXPECT_EQ(qAlpha(back.pixel(10, 10)), 0);
        if (c.image.hasAlphaChannel() && c.mime == u"image/jpeg") EXPECT_GT(qGray(back.pixel(10, 10)), 245);
        EXPECT_FALSE(output.result().dump().find("\"data\"") == std::string::npos);
        EXPECT_EQ(output.json.dump().find(output.images[0].data.left(40).toStdString()), std::string::npos);
    }
}

TEST_F(AgentFilesTest, FlattenedOverWhite) {
    // Opaque pixels are kept as they are, translucent ones composited.
    const QImage opaque = noise(37, 11, false).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage flat = AgentImage::flattened(opaque);
    EXPECT_EQ(flat.format(), QImage::Format_RGB32);
    for (const QPoint at : {QPoint(0, 0), QPoint(36, 10), QPoint(17, 5)}) EXPECT_EQ(flat.pixel(at), opaque.pixel(at));
    QImage translucent = opaque;
    translucent.setPixel(36, 10, qPremultiply(qRgba(0, 0, 0, 128)));
    const QImage composite = AgentImage::flattened(translucent);
    EXPECT_EQ(composite.format(), QImage::Format_RGB32);
    EXPECT_NEAR(qRed(composite.pixel(36, 10)), 127, 1);
    EXPECT_EQ(composite.pixel(0, 0), flat.pixel(0, 0));
}

TEST_F(AgentFilesTest, PreviewOfAStoredPNGNeedsNoReadingBack) {
    // A capture handed over in memory gives the agent the very preview its
    // stored file would: same bytes, size and scale.
    QImage screen = noise(1920, 1080, false);
    screen.setColorSpace(QColorSpace());
    for (const QImage& image : {screen, noise(2000, 300, false), noise(500, 400, true), solid(700, 500, Qt::darkCyan)}) {
        const QString path = scratch + QStringLiteral("/stored.png");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*ImageUtils::data(image, QStringLiteral("png")));
        file.close();
        const std::optional<QImage> read = awaitTask(AgentImage::load(path, 0));
        ASSERT_TRUE(read);
        ToolOutput fromFile, fromMemory;
        awaitVoid(AgentFiles::attachPreview(*read, &fromFile, true));
        awaitVoid(AgentFiles::attachPreview(*ImageUtils::asReadFromPNG(image), &fromMemory, true));
        ASSERT_EQ(fromFile.images.size(), 1u);
        ASSERT_EQ(fromMemory.images.size(), 1u);
        EXPECT_EQ(fromMemory.images[0].mime, fromFile.images[0].mime) << image.width();
        EXPECT_TRUE(fromMemory.images[0].data == fromFile.images[0].data) << image.width();
        EXPECT_EQ(fromMemory.json, fromFile.json) << image.width();
    }
}

TEST_F(AgentFilesTest, NoisyPreviewsStayWithinTheBudget) {
    for (const QImage& image : {noise(600, 600, true), noise(3840, 2160, false)}) {
        ToolOutput output;
        awaitVoid(AgentFiles::attachPreview(image, &output, true));
        ASSERT_EQ(output.images.size(), 1u);
        EXPECT_LE(output.images[0].data.size(), AgentFiles::previewBudgetBytes);
        EXPECT_EQ(output.images[0].mime, "image/jpeg");
        const QImage back = decoded(output.images[0]);
        EXPECT_EQ(output.json["preview"]["width"], back.width());
        EXPECT_EQ(output.json["preview"]["height"], back.height());
        const double scale = output.json["preview"]["scale"];
        EXPECT_NEAR(scale, double(back.width()) / image.width(), 0.001);
    }
}

TEST_F(AgentFilesTest, SharingChoices) {
    const QImage image = solid(300, 200, Qt::white);
    {
        ToolOutput output;
        awaitVoid(AgentFiles::attachPreview(image, &output, false));
        EXPECT_EQ(output.json, Json::object());
        EXPECT_TRUE(output.images.empty());
    }
    AgentAccess::shared().setImageSharing(Sharing::none);
    {
        ToolOutput output;
        awaitVoid(AgentFiles::attachPreview(image, &output, true));
        EXPECT_EQ(output.json, (Json{{"preview", "Image previews are turned off by the user (Framelux \u25B8 AI Agents)."}}));
        EXPECT_TRUE(output.images.empty());
    }
    AgentAccess::shared().setImageSharing(Sharing::textOnly);
    AgentAccess::shared().setRedactForAgents(true);
    PreviewRedaction::install({{}, [](const QString& text) { return QString(text).replace("x", "*"); }});
    {
        ToolOutput output;
        awaitVoid(AgentFiles::attachPreview(image, &output, true));
        EXPECT_EQ(output.json["preview"], "Image previews are off. The user shares text only (Framelux \u25B8 AI Agents).");
        EXPECT_TRUE(output.json["image_text"].is_string());
        EXPECT_TRUE(output.images.empty());
    }
}

TEST_F(AgentFilesTest, RedactionNoteWithAScanner) {
    AgentAccess::shared().setRedactForAgents(true);
    QImage image = noise(400, 300, false);
    ToolOutput plain;
    awaitVoid(AgentFiles::attachPreview(image, &plain, true));
    EXPECT_FALSE(plain.json.contains("preview_note")); // no scanner: nothing found

    using Hit = PreviewRedaction::Hit;
    PreviewRedaction::install({[](QImage, CancellationToken) -> QCoro::Task<std::vector<Hit>> {
                                   co_return std::vector<Hit>{{"email", QRectF(10, 10, 100, 30)},
                                                              {"card number", QRectF(10, 100, 100, 30)},
                                                              {"email", QRectF(399, 299, 1, 1)}};
                               },
                               {}});
    ToolOutput masked;
    awaitVoid(AgentFiles::attachPreview(image, &masked, true));
    EXPECT_EQ(masked.json["preview_note"],
              "3 sensitive items (2 emails, card number) blurred in this preview only. The saved file is untouched.");
    // The masked area is blocks of one colour; the image itself is untouched.
    const QImage back = decoded(masked.images[0]);
    EXPECT_EQ(back.size(), image.size());
    const QImage direct = AgentImage::pixelate(image, {QRectF(10, 10, 100, 30)});
    EXPECT_EQ(direct.pixel(20, 12), direct.pixel(21, 13));
    EXPECT_NE(direct.pixel(20, 12), image.pixel(20, 12));
    EXPECT_EQ(direct.pixel(200, 200), image.pixel(200, 200));
    // Edge rectangles are clipped; rectangles outside are skipped.
    EXPECT_EQ(AgentImage::pixelate(image, {QRectF(500, 500, 10, 10)}), image.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    PreviewRedaction::install({[](QImage, CancellationToken) -> QCoro::Task<std::vector<Hit>> { co_return std::vector<Hit>{}; }, {}});
    ToolOutput clean;
    awaitVoid(AgentFiles::attachPreview(image, &clean, true));
    EXPECT_FALSE(clean.json.contains("preview_note"));
    EXPECT_EQ(clean.images[0].data, plain.images[0].data);
}

TEST_F(AgentFilesTest, PdfPages) {
    const QString pdf = scratch + "/pages.pdf";
    ASSERT_TRUE(PdfFixtures::write(pdf, {{595, 842, 0, {}},
                                         {3000, 2000, 0, {}},
                                         {595, 842, 90, {}},
                                         {600, 600, 0, QRectF(100, 100, 200, 200)}}));
    EXPECT_EQ(AgentImage::pageCount(pdf), 4);
    struct Case {
        int page;
        QSize size;
        QPoint red, white;
    };
    const std::vector<Case> cases{
        {1, {1190, 1684}, {10, 10}, {1180, 1670}},
        {0, {1190, 1684}, {10, 10}, {1180, 1670}},
        {2, {4000, 2666}, {10, 10}, {3990, 2650}},
        {3, {1684, 1190}, {1670, 10}, {10, 10}}, // turned clockwise: the top-left quarter is now top-right
        {4, {400, 400}, {10, 10}, {390, 390}},
    };
    for (const Case& c : cases) {
        const std::optional<QImage> image = AgentImage::renderPDF(pdf, c.page);
        ASSERT_TRUE(image) << c.page;
        EXPECT_EQ(image->size(), c.size) << c.page;
        EXPECT_EQ(QColor(image->pixel(c.red)).name(), "#ff0000") << c.page;
        EXPECT_EQ(QColor(image->pixel(c.white)).name(), "#ffffff") << c.page;
    }
    EXPECT_FALSE(AgentImage::renderPDF(pdf, 5));
}

TEST_F(AgentFilesTest, ImageArguments) {
    const QString onePage = scratch + "/one.pdf";
    ASSERT_TRUE(PdfFixtures::write(onePage, {{595, 842, 0, {}}}));
    QFile damaged(scratch + "/damaged.pdf");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("%PDF-1.4 nothing here");
    damaged.close();
    QFile text(scratch + "/notes.png");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    text.close();
    QFile movie(scratch + "/clip.mp4");
    ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
    movie.close();
    auto args = [&](const QString& file, Json page) {
        Json a{{"path", file.toStdString()}};
        if (!page.is_null()) a["page"] = page;
        return ToolArgs(a);
    };
    struct Case {
        QString file;
        Json page;
        QString error;
    };
    const std::vector<Case> cases{
        {onePage, 2, "one.pdf has 1 page; page 2 doesn't exist."},
        {onePage, 0, "one.pdf has 1 page; page 0 doesn't exist."},
        {onePage, "nan", "`page` must be a finite number, not \u201Cnan\u201D."},
        {onePage, 1e300, "one.pdf has 1 page; page 1e+300 doesn't exist."},
        {onePage, 1.4, ""},
        {onePage, nullptr, ""},
        {scratch + "/damaged.pdf", nullptr, "Could not open damaged.pdf. It may be damaged or password protected."},
        {scratch + "/notes.png", nullptr, "Could not read notes.png as an image."},
        {scratch + "/clip.mp4", nullptr, "clip.mp4 is a video. Use edit_video or video_info."},
        // Refused by the size it declares, before any pixel is decoded.
        {scratch + "/huge.png", nullptr, "huge.png is too large (30000 \u00D7 30000; at most 268.4 megapixels)."},
    };
    // 30000 x 30000 pixels of one bit each: a file of 150 kB.
    ASSERT_EQ(QProcess::execute("python3", {TestSupport::fixture("huge_png.py"), scratch + "/huge.png", "30000", "30000"}), 0);
    for (const Case& c : cases) {
        AgentFiles::LoadedImage loaded;
        EXPECT_EQ(errorOf([&] { loaded = awaitTask(AgentFiles::image(args(c.file, c.page), context())); }), c.error)
            << c.page.dump();
        if (c.error.isEmpty()) {
            EXPECT_EQ(loaded.image.size(), QSize(1190, 1684));
            EXPECT_FALSE(loaded.path);
        }
    }
    const QString png = scratch + "/pic.png";
    ASSERT_TRUE(solid(30, 20, Qt::green).save(png));
    const AgentFiles::LoadedImage image = awaitTask(AgentFiles::image(args(png, nullptr), context()));
    EXPECT_EQ(image.image.size(), QSize(30, 20));
    EXPECT_EQ(image.path, png);
    EXPECT_EQ(AgentImage::pixelSize(png), QSize(30, 20));
    EXPECT_FALSE(AgentImage::pixelSize(scratch + "/clip.mp4"));
}

// Only files on this machine are read from the clipboard: a file: URL
// with another host names some other file here.
TEST_F(AgentFilesTest, ClipboardFilesOnThisMachineOnly) {
    const QString png = scratch + "/clip.png";
    ASSERT_TRUE(solid(12, 8, Qt::blue).save(png));
    const ToolArgs fromClipboard(Json{{"from_clipboard", true}});
    struct Case {
        QString url;
        QString error;
    };
    const std::vector<Case> cases{
        {"file://" + png, ""},
        {"file://localhost" + png, ""},
        // Host "tmp" (or whatever the scratch folder's first part is): the
        // same path read as "//tmp/…" would name this very file.
        {"file:/" + png, "The clipboard has no image."},
        {"https://example.com/clip.png", "The clipboard has no image."},
    };
    for (const Case& c : cases) {
        auto* data = new QMimeData;
        data->setUrls({QUrl(c.url)});
        QGuiApplication::clipboard()->setMimeData(data);
        AgentFiles::LoadedImage loaded;
        EXPECT_EQ(errorOf([&] { loaded = awaitTask(AgentFiles::image(fromClipboard, context())); }), c.error) << c.url.toStdString();
        if (c.error.isEmpty()) {
            EXPECT_EQ(loaded.image.size(), QSize(12, 8)) << c.url.toStdString();
            EXPECT_EQ(loaded.path, png) << c.url.toStdString();
        }
    }
    QGuiApplication::clipboard()->clear();
}

TEST_F(AgentFilesTest, DocumentsWithoutAConverter) {
    const QString doc = scratch + "/letter.docx";
    QFile f(doc);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("PK");
    f.close();
    DocumentPages::setConverter(QString());
    EXPECT_EQ(errorOf([&] { awaitTask(AgentFiles::image(ToolArgs(Json{{"path", doc.toStdString()}}), context())); }),
              "Could not read letter.docx: no document converter is installed (libreoffice-writer-nogui).");

    // A converter that never finishes: killed with everything it started,
    // and no PDF is left under the cache name.
    const QString pidFile = scratch + "/converter.pid";
    const QString script = scratch + "/soffice";
    QFile s(script);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write(("#!/bin/sh\nsleep 300 &\necho $! > '" + pidFile + "'\nwait\n").toUtf8());
    s.close();
    ASSERT_TRUE(s.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    DocumentPages::setConverter(script);
    DocumentPages::setTimeoutMs(1500);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(errorOf([&] { awaitTask(AgentFiles::image(ToolArgs(Json{{"path", doc.toStdString()}}), context())); }),
              "Could not lay out letter.docx as pages.");
    EXPECT_LT(clock.elapsed(), 10000);
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const QByteArray child = pid.readAll().trimmed();
    ASSERT_FALSE(child.isEmpty());
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        QFile stat("/proc/" + child + "/stat");
        return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
    }, 3000)) << "the converter's child still runs";
    EXPECT_TRUE(QDir(DocumentPages::folder()).entryList({"*.pdf"}, QDir::Files).isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(DocumentPages::folder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(AgentFilesTest, ThreePageDocument) {
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty()) GTEST_SKIP() << "soffice is not installed (libreoffice-writer-nogui)";
    // Three pages: a flat OpenDocument text with page breaks, saved as .docx.
    const QString flat = scratch + "/three.fodt";
    QFile f(flat);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles><style:style style:name="P1" style:family="paragraph">
<style:paragraph-properties fo:break-before="page"/></style:style></office:automatic-styles>
<office:body><office:text><text:p>One</text:p><text:p text:style-name="P1">Two</text:p>
<text:p text:style-name="P1">Three</text:p></office:text></office:body></office:document>
)");
    f.close();
    QProcess make;
    make.start(soffice, {"-env:UserInstallation=file://" + scratch + "/profile", "--headless", "--convert-to", "docx",
                         "--outdir", scratch, flat});
    ASSERT_TRUE(make.waitForFinished(100000));
    const QString docx = scratch + "/three.docx";
    ASSERT_TRUE(QFileInfo::exists(docx)) << make.readAll().toStdString();
    DocumentPages::setTimeoutMs(100000); // a busy machine starts the converter slowly

    auto page = [&](Json value) {
        return awaitTask(AgentFiles::image(ToolArgs(Json{{"path", docx.toStdString()}, {"page", value}}), context()), 110000);
    };
    EXPECT_EQ(errorOf([&] { page(4); }), "three.docx has 3 pages; page 4 doesn't exist.");
    const QStringList cached = QDir(DocumentPages::folder()).entryList({"*.pdf"}, QDir::Files);
    ASSERT_EQ(cached.size(), 1);
    const AgentFiles::LoadedImage third = page(2.6);
    EXPECT_FALSE(third.image.isNull());
    EXPECT_FALSE(third.path);
    EXPECT_EQ(QDir(DocumentPages::folder()).entryList({"*.pdf"}, QDir::Files), cached); // converted once
}

TEST_F(AgentFilesTest, StoreAndCopies) {
    Defaults::shared().set("imageFormat", "png");
    const QImage clear = solid(40, 30, Qt::transparent, true);
    const QString first = awaitTask(AgentFiles::store(clear, QString("jpg"), context(), CaptureContext{}));
    EXPECT_TRUE(first.endsWith(".png"));
    EXPECT_TRUE(session->ownedCaptures.contains(QFileInfo(first).fileName()));
    const QString tiff = awaitTask(AgentFiles::store(solid(40, 30, Qt::red), QString("tiff"), context(), CaptureContext{}));
    EXPECT_TRUE(tiff.endsWith(".png"));
    EXPECT_NE(tiff, first);

    struct Case {
        QString destination;
        bool overwrite;
        QString written; // relative to scratch
        QString error;
    };
    ASSERT_TRUE(solid(8, 8, Qt::blue).save(scratch + "/taken.png"));
    const auto writeFile = [&](const QString& name, const QByteArray& bytes) {
        QFile file(scratch + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    writeFile("notes.txt", "keep me");
    writeFile("contract.pdf", "%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n");
    writeFile("disguised.png", "keep me too");
    writeFile("passwd", "root:x:0:0:root:/root:/bin/bash\n");
    const auto wrongName = [](const QString& name) {
        return "Can't save a copy as \u201C" + name +
               "\u201D: this capture is saved as .png, .jpg, .heic or .webp. Pass a folder or a name ending in that.";
    };
    const std::vector<Case> cases{
        {scratch + "/new folder", false, "new folder/" + QFileInfo(first).fileName(), {}},
        {scratch + "/out.jpg", false, "out.jpg", {}},
        {scratch + "/out.tiff", false, {}, wrongName("out.tiff")},
        {scratch + "/taken.png", false, "taken (2).png", {}},
        {scratch + "/taken.png", true, "taken.png", {}},
        // A copy's name says what it holds; what is there is never replaced
        // by something else.
        {scratch + "/notes.txt", true, {}, wrongName("notes.txt")},
        {scratch + "/contract.pdf", true, {}, wrongName("contract.pdf")},
        {scratch + "/autostart/evil.desktop", false, {}, wrongName("evil.desktop")},
        {scratch + "/disguised.png", true, {},
         "Won't overwrite " + scratch + "/disguised.png: only a regular file that holds what its name says is replaced."},
        {scratch + "/disguised.png", false, "disguised (2).png", {}},
        {Paths::configFolder() + "/x.png", true, {}, "Framelux doesn't save copies into its own folder " +
                                                      QFileInfo(Paths::configFolder()).canonicalFilePath() +
                                                      ". Choose another place."},
    };
    for (const Case& c : cases) {
        QString written;
        EXPECT_EQ(errorOf([&] { written = awaitTask(AgentFiles::saveCopy(first, c.destination, std::nullopt, c.overwrite)); }),
                  c.error) << c.destination.toStdString();
        if (!c.error.isEmpty()) continue;
        EXPECT_EQ(written, scratch + "/" + c.written);
    }
    for (const auto& [name, bytes] : {std::pair<QString, QByteArray>{"notes.txt", "keep me"},
                                      {"disguised.png", "keep me too"}}) {
        QFile kept(scratch + "/" + name);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes) << name.toStdString();
    }
    QFile contract(scratch + "/contract.pdf");
    ASSERT_TRUE(contract.open(QIODevice::ReadOnly));
    EXPECT_TRUE(contract.readAll().startsWith("%PDF"));
    EXPECT_FALSE(QFileInfo::exists(scratch + "/out.tiff"));
    EXPECT_FALSE(QFileInfo::exists(scratch + "/autostart"));
    const QImage jpeg(scratch + "/out.jpg");
    EXPECT_FALSE(jpeg.hasAlphaChannel());
    EXPECT_EQ(QColor(jpeg.pixel(5, 5)).name(), "#ffffff");
    EXPECT_EQ(QImage(scratch + "/taken.png").size(), QSize(40, 30));
    // Onto the source itself: a sibling, never the file.
    EXPECT_EQ(awaitTask(AgentFiles::saveCopy(scratch + "/out.jpg", scratch + "/out.jpg", std::nullopt, true)),
              scratch + "/out (2).jpg");
    EXPECT_EQ(AgentFiles::uniqueSibling(scratch + "/free"), scratch + "/free");
    EXPECT_EQ(AgentFiles::uniqueSibling(scratch + "/new folder"), scratch + "/new folder (2)");

    const Json inHistory = AgentFiles::describe(first);
    EXPECT_EQ(inHistory["capture_id"], QFileInfo(first).fileName().toStdString());
    EXPECT_EQ(inHistory["editable_project"], false);
    EXPECT_EQ(inHistory["width"], 40);
    const Json outside = AgentFiles::describe(scratch + "/out.jpg");
    EXPECT_FALSE(outside.contains("capture_id") || outside.contains("editable_project"));
    EXPECT_EQ(outside["kind"], "image");
    EXPECT_GT(outside["bytes"].get<qint64>(), 0);
    // What is no picture, movie, PDF or document says so, whatever its name.
    for (const char* name : {"passwd", "notes.txt", "disguised.png"})
        EXPECT_EQ(AgentFiles::describe(scratch + "/" + name)["kind"], "file") << name;
}

TEST(CaptureArguments, TargetsDescriptionsAndSizes) {
    struct Target {
        Json args;
        std::string target, action;
    };
    const std::vector<Target> targets{
        {Json::object(), "screen", "capture your screen"},
        {{{"app", "Firefox"}}, "window", "capture the Firefox window"},
        {{{"window_id", nullptr}}, "screen", "capture your screen"},
        {{{"window_id", 7}}, "window", "capture a window"},
        {{{"rect", {{"x", 0}, {"y", 0}, {"width", 300}, {"height", 200}}}}, "area", "capture part of your screen"},
        {{{"width", 300}, {"height", 200}}, "area", "capture part of your screen"},
        {{{"target", "  "}, {"width", 300}, {"height", 200}}, "area", "capture part of your screen"},
        {{{"target", "Screen"}}, "Screen", "capture your screen"},
        {{{"target", "select_window"}}, "select_window", "capture a window"},
        {{{"target", "previous_area"}}, "previous_area", "capture part of your screen"},
        {{{"target", "framelux_menu"}}, "framelux_menu", "capture your screen"},
    };
    for (const Target& t : targets) {
        const ToolArgs args(t.args);
        const QString target = CaptureActions::defaultTarget(args);
        EXPECT_EQ(target.toStdString(), t.target) << t.args.dump();
        EXPECT_EQ(CaptureActions::describe(target, args).toStdString(), t.action) << t.args.dump();
    }
    struct Size {
        QString spec;
        double scale;
        std::optional<QSizeF> size;
    };
    const std::vector<Size> sizes{
        {"1280x800", 1, QSizeF(1280, 800)},         {"2540x1520px", 2, QSizeF(1270, 760)},
        {"1280 X 800", 1, QSizeF(1280, 800)},       {"1280*800", 1, QSizeF(1280, 800)},
        {"1280\u00D7800", 1, QSizeF(1280, 800)},    {"49x800", 1, std::nullopt},
        {"1280", 1, std::nullopt},                  {"10x20x30", 1, std::nullopt},
        {"wide", 1, std::nullopt},                  {"infxnan", 1, std::nullopt},
    };
    for (const Size& s : sizes) EXPECT_EQ(CaptureActions::parseSize(s.spec, s.scale), s.size) << s.spec.toStdString();

    // take_screenshot declares every argument it reads, "overwrite" included.
    const AgentTool* tool = AgentTools::find("take_screenshot");
    ASSERT_TRUE(tool);
    std::vector<std::string> keys;
    for (auto it = tool->schema["properties"].begin(); it != tool->schema["properties"].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"app", "beautify", "copy_to_clipboard", "delay_seconds", "display_id",
                                              "format", "hide_desktop_icons", "include_cursor", "overwrite", "preset",
                                              "rect", "return_image", "save_to", "show_thumbnail", "target",
                                              "window_id", "window_shadow", "window_size", "window_title"}));
    EXPECT_FALSE(tool->schema.contains("required"));
    EXPECT_EQ(tool->schema["additionalProperties"], false);
}

} // namespace


// The one check of every place an agent writes to: absolute paths inside
// the home, a drive the user mounted or the save folder; never a system
// folder, a path through a link, a hidden folder of the home or
// Framelux's own folders; each refusal names the argument and the rule.
TEST(AgentFiles, OneDestinationCheckForEveryWrite) {
    const QString home = QDir::cleanPath(TestSupport::home());
    const QString outside = QFileInfo(home).absolutePath() + "/outside-" + QString::number(QRandomGenerator::global()->generate());
    const QString save = outside + "/Screenshots";
    const QString drive = outside + "/media/alice";
    const QString own = home + "/.local/share/Framelux";
    for (const QString& folder : {home + "/Pictures", home + "/Documents", home + "/.ssh", save, drive + "/USB", own})
        QDir().mkpath(folder);
    ASSERT_TRUE(QFile::link("/etc", home + "/link-etc"));
    ASSERT_TRUE(QFile::link(home + "/Documents", home + "/Pictures/docs"));
    ASSERT_TRUE(QFile::link("/usr/lib", save + "/lib"));
    ASSERT_TRUE(QFile::link(home + "/Pictures", drive + "/USB/pictures"));
    AgentFiles::WritablePlaces places;
    places.home = home;
    places.drives = {drive, outside + "/run/media/alice"};
    places.saveFolder = save;
    places.own = {own, home + "/.config/Framelux"};

    const QString allowed = " must lie inside your home folder, a drive you mounted (" + drive +
                            ") or the save folder (" + save + "); ";
    const auto outsideOf = [&](const QString& arg, const QString& path) { return "`" + arg + "`" + allowed + path + " does not."; };
    const auto link = [](const QString& arg, const QString& at) {
        return "`" + arg + "` can't pass through a symbolic link: " + at + " is one. Name the folder it stands for.";
    };
    const auto hidden = [](const QString& arg, const QString& path) {
        return "`" + arg + "` can't lie in a hidden folder of your home (such as ~/.config or ~/.ssh): " + path + ".";
    };
    const QString ownFolder = "Framelux doesn't save copies into its own folder " + own + ". Choose another place.";
    struct Case {
        QString given, argument, written, error;
    };
    const std::vector<Case> cases{
        // Allowed: the home, the save folder (wherever it is), a mounted drive.
        {"~/Pictures/out.png", "save_to", home + "/Pictures/out.png", {}},
        {"~", "destination", home, {}},
        {home + "/Pictures/../Documents/new/x.pdf", "destination", home + "/Documents/new/x.pdf", {}},
        {save + "/shot.png", "save_to", save + "/shot.png", {}},
        {save, "destination", save, {}},
        {drive + "/USB/clip.mp4", "save_to", drive + "/USB/clip.mp4", {}},
        // Relative paths: the app's working folder is nothing an agent knows.
        {"relative/out.mp4", "save_to", {}, "`save_to` must be an absolute path (or start with \"~/\"): \u201Crelative/out.mp4\u201D."},
        {"out.srt", "srt_path", {}, "`srt_path` must be an absolute path (or start with \"~/\"): \u201Cout.srt\u201D."},
        {"~root/x.png", "save_to", {}, "`save_to` must be an absolute path (or start with \"~/\"): \u201C~root/x.png\u201D."},
        {"./x.png", "destination", {}, "`destination` must be an absolute path (or start with \"~/\"): \u201C./x.png\u201D."},
        // System folders, and ".." out of the home.
        {"/etc", "destination", {}, outsideOf("destination", "/etc")},
        {"/etc/cron.d/job.png", "save_to", {}, outsideOf("save_to", "/etc/cron.d/job.png")},
        {"/usr/lib/x.png", "save_to", {}, outsideOf("save_to", "/usr/lib/x.png")},
        {"/", "destination", {}, outsideOf("destination", "/")},
        {"/proc/self/fd/1", "srt_path", {}, outsideOf("srt_path", "/proc/self/fd/1")},
        {"~/../../etc/passwd.srt", "srt_path", {}, outsideOf("srt_path", QDir::cleanPath(home + "/../../etc/passwd.srt"))},
        {outside + "/media/bob/x.png", "save_to", {}, outsideOf("save_to", outside + "/media/bob/x.png")},
        // Links, anywhere below the place, the last part too.
        {"~/link-etc/x.png", "save_to", {}, link("save_to", home + "/link-etc")},
        {"~/link-etc", "destination", {}, link("destination", home + "/link-etc")},
        {"~/Pictures/docs/x.png", "save_to", {}, link("save_to", home + "/Pictures/docs")},
        {save + "/lib/x.png", "save_to", {}, link("save_to", save + "/lib")},
        {drive + "/USB/pictures/x.png", "save_to", {}, link("save_to", drive + "/USB/pictures")},
        // Hidden folders and files of the home.
        {"~/.ssh/authorized_keys.png", "save_to", {}, hidden("save_to", home + "/.ssh/authorized_keys.png")},
        {"~/.config/autostart", "destination", {}, hidden("destination", home + "/.config/autostart")},
        {"~/.bashrc.srt", "srt_path", {}, hidden("srt_path", home + "/.bashrc.srt")},
        // Framelux's own folders, however named.
        {own + "/History/x.png", "save_to", {}, ownFolder},
        {home + "/Pictures/../.local/share/Framelux", "destination", {}, ownFolder},
        // Control characters.
        {"~/Pictures/new\nline.png", "save_to", {}, "`save_to` can't contain line breaks or other control characters."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        QString written;
        EXPECT_EQ(errorOf([&] { written = AgentFiles::checkDestination(c.given, c.argument, places); }), c.error);
        EXPECT_EQ(written, c.written);
    }
    // A save folder in a hidden folder of the home is the user's choice.
    places.saveFolder = home + "/.screens";
    EXPECT_EQ(AgentFiles::checkDestination("~/.screens/x.png", "save_to", places), home + "/.screens/x.png");

    // This user's places: the home, /media/<user>, the settings' save folder
    // and Framelux's own folders; without the save folder when one is chosen.
    Defaults::shared().set("saveDirectory", save);
    const AgentFiles::WritablePlaces current = AgentFiles::WritablePlaces::current();
    EXPECT_EQ(current.home, home);
    ASSERT_EQ(current.drives.size(), 2);
    EXPECT_TRUE(current.drives[0].startsWith("/media/"));
    EXPECT_TRUE(current.drives[1].startsWith("/run/media/"));
    EXPECT_EQ(current.saveFolder, save);
    EXPECT_EQ(current.own, (QStringList{Paths::dataFolder(), Paths::configFolder()}));
    EXPECT_EQ(AgentFiles::WritablePlaces::current(false).saveFolder, QString());
    EXPECT_EQ(AgentFiles::checkDestination(save + "/x.png", "save_to"), save + "/x.png");
    Defaults::shared().set("saveDirectory", QVariant());
    QDir(outside).removeRecursively();
}

} // namespace inAgentFilesTest
