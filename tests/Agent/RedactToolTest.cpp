// redact_sensitive_data in process: rendered screens with known secrets
// read by a perfect reader (the text and boxes they were drawn with), the
// findings and reports, and the saved capture and project read back by the
// real text engine, tesseract, ImageMagick and python's plistlib.

#include "Editor/ProjectStore.h"
#include "Editor/SensitiveFixtures.h"
#include "Editor/SensitiveScanner.h"
#include "ImageToolsFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <future>
#include <map>

namespace inRedactToolTest {

namespace {

using SensitiveFixtures::Fixture;

// Reads the pictures it knows (by size) as they were drawn; counts its
// readings; fails like a missing engine when asked.
class PerfectReader {
public:
    PerfectReader() {
        AnnotateActions::setTextReader([this](const QImage& image, const TextRecognitionOptions& options) {
            ++readings;
            EXPECT_EQ(options.level, TextRecognitionLevel::accurate);
            EXPECT_FALSE(options.languageCorrection);
            EXPECT_TRUE(options.findTextOnPanels);
            if (failing) throw AppError(QStringLiteral("No text engine could be started."));
            const auto it = known.find({image.width(), image.height()});
            return it == known.end() ? std::vector<RecognizedTextLine>{} : it->second;
        });
    }
    ~PerfectReader() { AnnotateActions::setTextReader({}); }
    void learn(const Fixture& f) { known[{f.image.width(), f.image.height()}] = f.lines; }

    std::map<std::pair<int, int>, std::vector<RecognizedTextLine>> known;
    int readings = 0;
    bool failing = false;
};

// The text tesseract's command line reads in a file.
QString tesseractText(const QString& file) {
    QProcess p;
    // One thread each: several run at once.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OMP_THREAD_LIMIT", "1");
    p.setProcessEnvironment(env);
    p.start("tesseract", {file, "-"});
    p.waitForFinished(300000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text our engine reads.
QString engineText(const QImage& image) {
    QString out;
    for (const RecognizedTextLine& line : TextEngine::recognize(image)) out += line.text + "\n";
    return out;
}

QString squeezed(QString s) { return s.remove(' ').toLower(); }

// The project's baked picture (written to pngPath) and its annotations' tools
// and texts, as python's plistlib reads the file.
QStringList projectThroughPlistlib(const QString& project, const QString& pngPath) {
    QProcess p;
    p.start("python3", {"-c", "import plistlib,sys\n"
                              "d=plistlib.load(open(sys.argv[1],'rb'))\n"
                              "open(sys.argv[2],'wb').write(d['imagePNG'])\n"
                              "for a in d['annotations']: print(a['tool'] + ':' + a.get('text',''))\n",
                        project, pngPath});
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

class RedactToolTest : public ImageToolsFixture {};

} // namespace

TEST_F(RedactToolTest, FindsReportsAndHides) {
    for (const char* tool : {"tesseract", "python3", "compare"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is missing";
    PerfectReader reader;
    auto stored = [&](const Fixture& f) {
        reader.learn(f);
        const QString path = scratch + "/" + f.name + ".png";
        EXPECT_TRUE(f.image.save(path, "PNG"));
        return path;
    };
    using SensitiveFixtures::Layout;
    const Fixture screen = SensitiveFixtures::screen();
    const QString screenPath = stored(screen);
    const QString blank = scratch + "/blank.png";
    ASSERT_TRUE(solid(400, 300, Qt::white).save(blank, "PNG"));

    // A history capture whose project holds an address only in a text annotation.
    const QString noted = history + "/Noted.png";
    {
        const QImage picture = solid(300, 200, QColor(250, 250, 250));
        ASSERT_TRUE(picture.save(noted, "PNG"));
        EditorModel model(picture, 1);
        Annotation text(EditorTool::text, {20, 40}, {20, 40});
        text.text = "write to ann.lee@example.com";
        Annotation arrow(EditorTool::arrow, {10, 10}, {90, 90});
        model.setAnnotations({text, arrow});
        ASSERT_TRUE(ProjectStore::saveEncoded(model.makeProject()->encode(), noted));
    }

    const QString every = "2 emails, JWT, AWS key, 2 keys, IBAN, card number, 2 IP addresss, 2 phones";
    struct Case {
        const char* label;
        Json args;
        int count;
        QString summary;
        bool saved;
        QString note;              // the report's one note
        bool agentRedact = false;  // hide found texts from agents
        QString error;
    };
    std::vector<Case> cases{
        {"dry run", {{"path", screenPath.toStdString()}, {"dry_run", true}}, 12, every, false, ""},
        {"card", {{"path", screenPath.toStdString()}, {"kinds", {"card"}}}, 1, "card number", true, ""},
        {"one string", {{"path", screenPath.toStdString()}, {"kinds", "email, phone"}}, 4, "2 emails, 2 phones", true, ""},
        {"no such kind", {{"path", screenPath.toStdString()}, {"kinds", {"passport"}}}, 0, "", false,
         "Nothing of the kinds asked for was found (12 other items were)."},
        {"all and a name", {{"path", screenPath.toStdString()}, {"kinds", {"all"}}, {"also_redact", {"dana whitfield", "  "}}},
         14, every + ", 2 customs", true, ""},
        {"gaussian", {{"path", screenPath.toStdString()}, {"kinds", {"card"}}, {"style", " gaussian "}}, 1, "card number", true, ""},
        {"Gaussian", {{"path", screenPath.toStdString()}, {"kinds", {"card"}}, {"style", "Gaussian"}}, 1, "card number", true, ""},
        {"hidden values", {{"path", screenPath.toStdString()}, {"kinds", {"card"}}, {"dry_run", "yes"}}, 1, "card number", false, "",
         true},
        {"blank", {{"path", blank.toStdString()}}, 0, "", false, "Nothing sensitive found. The image was not changed."},
        {"blank dry run", {{"path", blank.toStdString()}, {"dry_run", true}}, 0, "", false,
         "Nothing sensitive found. The image was not changed."},
        {"annotation", {{"capture_id", "Noted.png"}}, 1, "annotation", true, ""},
        {"no engine", {{"path", screenPath.toStdString()}}, 0, "", false, "", false,
         "Could not read the text in the image; nothing was redacted."},
    };

    std::map<std::string, QImage> outputs;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.args.dump());
        AgentAccess::shared().setRedactForAgents(c.agentRedact);
        reader.failing = c.error.size() > 0;
        reader.readings = 0;
        const QStringList before = captures();
        const QString input = c.args.contains("path") ? QString::fromStdString(c.args["path"].get<std::string>()) : noted;
        ToolOutput out;
        EXPECT_EQ(errorOf([&] { out = awaitTask(AnnotateActions::redact(ToolArgs(c.args), context())); }), c.error);
        EXPECT_EQ(reader.readings, 1); // one reading for the scan and every text
        if (!c.error.isEmpty()) {
            EXPECT_EQ(captures(), before);
            continue;
        }
        const QStringList after = captures();
        EXPECT_EQ(after.size(), before.size() + (c.saved ? 1 : 0));
        const Json& found = out.json.at(c.saved ? "redacted" : "found");
        const int count = c.count;
        EXPECT_EQ(int(found.size()), count);
        EXPECT_EQ(QString::fromStdString(out.json.at(c.saved ? "redacted_summary" : "summary")), c.summary);
        for (const Json& f : found) {
            EXPECT_EQ(f.contains("value"), !c.agentRedact) << f.dump();
            const Json& r = f.at("rect");
            for (const char* key : {"x", "y", "width", "height"}) {
                const double v = r.at(key);
                EXPECT_EQ(v, std::round(v * 10) / 10) << key;
            }
            if (f.at("kind") == "card number" && !c.agentRedact) EXPECT_EQ(f.at("value"), "4539 1488 0343 6467");
            if (f.at("kind") == "custom") EXPECT_EQ(f.at("value"), "Dana Whitfield");
        }
        if (!c.saved) {
            EXPECT_FALSE(out.json.contains("redacted"));
            EXPECT_TRUE(out.images.empty());
            EXPECT_EQ(out.notes, c.note.isEmpty() ? QStringList() : QStringList{c.note});
            EXPECT_EQ(out.summary, QString("Scanned for sensitive data (%1 found)").arg(count));
            continue;
        }
        const QString path = QString::fromStdString(out.json.at("path"));
        const QString name = QFileInfo(path).fileName();
        EXPECT_EQ(out.summary, QString("Redacted %1 items \u2192 ").arg(count) + name);
        EXPECT_TRUE(out.notes.contains("Redactions are baked into the pixels. The hidden content is not kept in the "
                                       "file or its editable project."));
        const QImage output(path), original(input);
        outputs[c.label] = output;

        // The project keeps no redaction, only its pixels.
        const QString baked = scratch + "/baked-" + name;
        const QStringList tools = projectThroughPlistlib(ProjectStore::projectPath(name), baked);
        for (const QString& tool : tools) EXPECT_FALSE(tool.startsWith("blur:")) << tool.toStdString();
        if (QString(c.label) == "annotation") {
            EXPECT_EQ(tools, (QStringList{"text:write to [email hidden]", "arrow:"}));
            continue;
        }
        // Every box found is changed.
        for (const Json& f : found) {
            const QRect box = QRectF(f.at("rect").at("x"), f.at("rect").at("y"), f.at("rect").at("width"),
                                     f.at("rect").at("height"))
                                  .toAlignedRect()
                                  .intersected(original.rect());
            EXPECT_NE(output.copy(box), original.copy(box).convertToFormat(output.format())) << f.dump();
        }
        // The project's picture is the output's (no padding, nothing drawn over it).
        EXPECT_EQ(QImage(baked).convertToFormat(QImage::Format_ARGB32), output.convertToFormat(QImage::Format_ARGB32));
    }
    // Exactly "gaussian" (trimmed) blurs; anything else pixelates.
    EXPECT_NE(outputs["gaussian"], outputs["card"]);
    EXPECT_EQ(outputs["Gaussian"], outputs["card"]);
}

TEST_F(RedactToolTest, ManyAndHugeArgumentsNeedOneReading) {
    PerfectReader reader;
    const Fixture screen = SensitiveFixtures::screen();
    reader.learn(screen);
    const QString path = scratch + "/screen.png";
    ASSERT_TRUE(screen.image.save(path, "PNG"));
    Json texts = Json::array();
    for (int i = 0; i < 10000; ++i) texts.push_back("Whitfield-" + std::to_string(i));
    texts.push_back(std::string(1 << 20, 'x'));
    texts.push_back("Dana " + std::string(1 << 20, 'y'));
    texts.push_back("dana whitfield");
    // Objects and lists among the kinds are no kinds.
    const Json args{{"path", path.toStdString()}, {"dry_run", true}, {"also_redact", texts},
                    {"kinds", Json::array({Json{{"kind", "email"}}, "card", Json::array({"phone"})})}};
    QElapsedTimer timer;
    timer.start();
    const ToolOutput out = awaitTask(AnnotateActions::redact(ToolArgs(args), context()));
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(reader.readings, 1);
    EXPECT_EQ(out.json.at("summary"), "card number, 2 customs");
}

TEST_F(RedactToolTest, NoSecretReadsAfterwards) {
    ASSERT_FALSE(QStandardPaths::findExecutable("tesseract").isEmpty()) << "tesseract is missing";
    PerfectReader reader;
    using SensitiveFixtures::Layout;
    const std::vector<Fixture> pages{
        SensitiveFixtures::render({Layout::form, "DejaVu Sans", 14, 1, false}),
        SensitiveFixtures::render({Layout::terminal, "DejaVu Sans Mono", 20, 1, true}),
        SensitiveFixtures::render({Layout::chat, "Nimbus Sans", 40, 1, false}),
    };
    std::vector<Fixture> inputs = pages;
    inputs.push_back(SensitiveFixtures::screen());
    std::vector<std::future<QString>> readings;
    std::vector<QStringList> hidden;
    for (const Fixture& f : inputs) {
        SCOPED_TRACE(f.name.toStdString());
        reader.learn(f);
        const QString path = scratch + "/" + f.name + ".png";
        ASSERT_TRUE(f.image.save(path, "PNG"));
        const Json args{{"path", path.toStdString()}, {"also_redact", {SensitiveFixtures::screenName.toStdString()}},
                        {"return_image", false}};
        const ToolOutput out = awaitTask(AnnotateActions::redact(ToolArgs(args), context()));
        QStringList secrets;
        for (const SensitiveHit& hit : SensitiveScanner::hitsInLines(f.lines, f.image.size())) secrets << hit.sample;
        if (f.name.startsWith("screen")) secrets << SensitiveFixtures::screenName << SensitiveFixtures::screenName;
        EXPECT_EQ(int(out.json.at("redacted").size()), int(secrets.size()));
        hidden.push_back(secrets);
        // Read by tesseract's command line and by our engine, several at once.
        const QString stored = QString::fromStdString(out.json.at("path"));
        readings.push_back(std::async(std::launch::async, [stored] {
            return squeezed(tesseractText(stored) + engineText(QImage(stored)));
        }));
    }
    for (size_t i = 0; i < readings.size(); ++i) {
        const QString read = readings[i].get();
        for (const QString& secret : hidden[i]) EXPECT_FALSE(read.contains(squeezed(secret))) << secret.toStdString();
    }
}

// A key on one line and an address on the line right below it, read by the
// real text engine: asking for one kind hides that line alone, and each
// finding's box stays on its own line.
TEST_F(RedactToolTest, StackedLinesAreRedactedKindByKind) {
    QImage image(560, 90, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        QFont mono(QStringLiteral("DejaVu Sans Mono"));
        mono.setPixelSize(15);
        p.setFont(mono);
        p.setPen(Qt::black);
        p.drawText(QPointF(10, 25), QStringLiteral("export KEY=sk-test-4eC39HqLyjWDarjtT1zdp7dc"));
        p.drawText(QPointF(10, 43), QStringLiteral("Server: 192.168.10.42"));
    }
    const QString path = scratch + "/stacked.png";
    ASSERT_TRUE(image.save(path, "PNG"));
    // The key's letters stand on row 25, the address's on row 43; each box
    // reaches 3 pixels past its letters, into the gap between the lines.
    const auto rowsChanged = [&](const QImage& out, int from, int to) {
        for (int y = from; y < to; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (out.pixel(x, y) != image.pixel(x, y)) return true;
        return false;
    };
    struct Case {
        const char* kind;
        int top, bottom; // rows of the finding's own line
        int otherFrom, otherTo;
    };
    for (const Case& c : {Case{"IP address", 31, 50, 0, 26}, Case{"key", 10, 31, 35, 90}}) {
        SCOPED_TRACE(c.kind);
        const Json args{{"path", path.toStdString()}, {"kinds", {c.kind}}, {"return_image", false}};
        const ToolOutput out = awaitTask(AnnotateActions::redact(ToolArgs(args), context()));
        ASSERT_TRUE(out.json.contains("redacted")) << out.json.dump();
        const Json& found = out.json.at("redacted");
        ASSERT_EQ(found.size(), 1u) << found.dump();
        EXPECT_EQ(found[0].at("kind"), c.kind);
        const Json& r = found[0].at("rect");
        const double top = r.at("y"), bottom = top + double(r.at("height"));
        EXPECT_GE(top, c.top - 6) << found.dump();
        EXPECT_LE(bottom, c.bottom + 6) << found.dump();
        const QImage redacted = QImage(QString::fromStdString(out.json.at("path"))).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(redacted.size(), image.size());
        EXPECT_TRUE(rowsChanged(redacted, c.top, c.bottom)) << "the finding is not hidden";
        EXPECT_FALSE(rowsChanged(redacted, c.otherFrom, c.otherTo)) << "the other line was touched: " << found.dump();
    }
}

} // namespace inRedactToolTest
