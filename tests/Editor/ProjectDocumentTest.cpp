// Project documents: the property-list coding (checked against Python's
// plistlib in both directions), refusal of damaged and hostile files, the
// Projects folder, restoring a model and opening a project file.

#include "Editor/EditorModel.h"
#include "Editor/EditorWindowController.h"
#include "Editor/ProjectDocument.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryManager.h"
#include "Platform/SystemColors.h"
#include "Formats/PlistFile.h"
#include "Shell/Toast.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QWidget>
#include <cmath>
#include <functional>
#include <iostream>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace inProjectDocumentTest {

namespace {

QImage picture(int w, int h, QColor c = Qt::darkCyan) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

QByteArray png(const QImage& image) {
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return out;
}

QString toastText() { return Toast::panel() && Toast::panel()->isVisible() ? Toast::panel()->accessibleName() : QString(); }

// Runs a Python script with the arguments; its standard output, trimmed.
// Fails the test when Python reports an error.
QString python(const QString& script, const QStringList& args = {}) {
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(60000)) return QStringLiteral("python did not finish");
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << qPrintable(err);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString writeTemp(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// One annotation of every kind, each with some fields off their defaults.
QList<Annotation> everyKind() {
    QList<Annotation> list;
    int i = 0;
    for (EditorTool tool : allCases<EditorTool>()) {
        Annotation a(tool, {10.5 + i, 20.25}, {300.125, 140.0 + i}, QColor::fromRgbF(0.1f, 0.2f, 0.3f, 0.9f));
        a.number = i + 1;
        a.lineWidth = 2.5 + i;
        a.fontSize = 20 + i;
        a.opacity = 0.75;
        a.shadow = i % 2 == 0;
        a.brandGradient = i % 3 == 0;
        if (tool == EditorTool::freehand) a.points = {{1, 2}, {3.5, 4.25}, {-7, 1e5}};
        if (tool == EditorTool::text) {
            a.text = QStringLiteral("Grüße, ‘quoted’ \U0001F600");
            a.fontName = QStringLiteral("DejaVuSans-Bold");
            a.textStyle = TextStyle::outlined;
        }
        if (tool == EditorTool::emoji) a.text = QStringLiteral("\U0001F680");
        if (tool == EditorTool::blur) a.blurStyle = BlurStyle::gaussian;
        list.push_back(a);
        ++i;
    }
    return list;
}

ProjectDocument fullDocument() {
    ProjectDocument d;
    d.savedAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 250), QTimeZone::utc());
    d.imagePNG = png(picture(40, 30));
    d.scale = 2;
    d.annotations = everyKind();
    d.padding = 48;
    d.cornerRadius = 12.5;
    d.background = QStringLiteral("glassOcean");
    d.nextCounter = 9;
    d.nextStep = 4;
    d.sourceFileName = QStringLiteral("Shot 2026-03-04.png");
    d.isWindowCapture = true;
    d.windowShadow = false;
    d.backdropPNG = png(picture(80, 60, Qt::yellow));
    d.customBackgroundPNG = png(picture(8, 8, Qt::magenta));
    return d;
}

void expectSame(const Annotation& a, const Annotation& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.tool, b.tool);
    EXPECT_EQ(a.p1, b.p1);
    EXPECT_EQ(a.p2, b.p2);
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.color.rgba64(), b.color.rgba64());
    EXPECT_EQ(a.brandGradient, b.brandGradient);
    EXPECT_EQ(a.blurStyle, b.blurStyle);
    EXPECT_EQ(a.lineWidth, b.lineWidth);
    EXPECT_EQ(a.fontSize, b.fontSize);
    EXPECT_EQ(a.fontName, b.fontName);
    EXPECT_EQ(a.textStyle, b.textStyle);
    EXPECT_EQ(a.opacity, b.opacity);
    EXPECT_EQ(a.shadow, b.shadow);
}

void expectSame(const ProjectDocument& a, const ProjectDocument& b) {
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.app, b.app);
    EXPECT_EQ(a.savedAt, b.savedAt);
    EXPECT_EQ(a.imagePNG, b.imagePNG);
    EXPECT_EQ(a.scale, b.scale);
    ASSERT_EQ(a.annotations.size(), b.annotations.size());
    for (qsizetype i = 0; i < a.annotations.size(); ++i) expectSame(a.annotations[i], b.annotations[i]);
    EXPECT_EQ(a.padding, b.padding);
    EXPECT_EQ(a.cornerRadius, b.cornerRadius);
    EXPECT_EQ(a.background, b.background);
    EXPECT_EQ(a.nextCounter, b.nextCounter);
    EXPECT_EQ(a.nextStep, b.nextStep);
    EXPECT_EQ(a.sourceFileName, b.sourceFileName);
    EXPECT_EQ(a.isWindowCapture, b.isWindowCapture);
    EXPECT_EQ(a.windowShadow, b.windowShadow);
    EXPECT_EQ(a.backdropPNG, b.backdropPNG);
    EXPECT_EQ(a.customBackgroundPNG, b.customBackgroundPNG);
}

// The reason a document is refused; empty when it decodes.
QString refusal(const QByteArray& bytes) {
    try {
        ProjectDocument::decode(bytes);
        return {};
    } catch (const ProjectError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Not a Framelux project file"));
        return e.reason().isEmpty() ? QStringLiteral("(no reason)") : e.reason();
    }
}

// A binary property list of hand-made objects, for files no writer makes:
// objects are raw bytes, references one byte.
QByteArray rawPlist(const QList<QByteArray>& objects, quint64 top = 0, quint8 refSize = 1,
                    std::optional<quint64> count = std::nullopt, std::optional<quint64> table = std::nullopt) {
    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (const QByteArray& o : objects) {
        offsets << quint64(out.size());
        out += o;
    }
    const quint64 tableOffset = quint64(out.size());
    for (quint64 o : offsets) out.append(char(o));
    QByteArray trailer(6, '\0');
    trailer.append(char(1)).append(char(refSize));
    auto be = [&](quint64 v) {
        for (int i = 7; i >= 0; --i) trailer.append(char((v >> (8 * i)) & 0xFF));
    };
    be(count.value_or(quint64(objects.size())));
    be(top);
    be(table.value_or(tableOffset));
    return out + trailer;
}

QByteArray asciiObject(const QByteArray& s) { return QByteArray(1, char(0x50 | s.size())) + s; }

// The checks Python's plistlib makes of one of our documents.
const char* kCheckOurDocument = R"PY(
import plistlib, sys, datetime
with open(sys.argv[1], 'rb') as f:
    raw = f.read()
assert raw.startswith(b'bplist00'), 'not binary'
d = plistlib.loads(raw)
assert d['version'] == 1 and d['app'] == 'Framelux'
assert isinstance(d['savedAt'], datetime.datetime), type(d['savedAt'])
assert d['savedAt'].year == 2026 and d['savedAt'].month == 3 and d['savedAt'].second == 7
for k in ('scale', 'padding', 'cornerRadius'):
    assert type(d[k]) is float, k
assert type(d['nextCounter']) is int and type(d['nextStep']) is int
assert type(d['isWindowCapture']) is bool and type(d['windowShadow']) is bool
assert isinstance(d['imagePNG'], bytes) and d['imagePNG'].startswith(b'\x89PNG')
assert d['background'] == 'glassOcean'
tools = [a['tool'] for a in d['annotations']]
assert tools == ['select','arrow','line','rect','ellipse','freehand','highlight','text','emoji','counter','step','blur','spotlight','crop'], tools
for a in d['annotations']:
    assert len(a['id']) == 36 and a['id'] == a['id'].upper()
    assert all(type(v) is float for v in a['p1'] + a['p2'])
    assert all(type(v) is float for p in a['points'] for v in p)
    assert set(a['color']) == {'r','g','b','a'} and all(type(v) is float for v in a['color'].values())
    assert type(a['lineWidth']) is float and type(a['fontSize']) is float and type(a['opacity']) is float
    assert type(a['number']) is int and type(a['shadow']) is bool and type(a['brandGradient']) is bool
    assert ('fontName' in a) == (a['tool'] == 'text')
text = [a for a in d['annotations'] if a['tool'] == 'text'][0]
assert text['text'] == 'Grüße, ‘quoted’ \U0001F600', text['text']
assert text['textStyle'] == 'outlined'
absent = [k for k in ('sourceFileName', 'backdropPNG', 'customBackgroundPNG') if k not in d]
print(','.join(absent) or 'all')
)PY";

} // namespace

TEST(ProjectDocument, RoundTripOfEveryAnnotationKindReadsInPlistlib) {
    QTemporaryDir dir;
    const ProjectDocument full = fullDocument();
    const QByteArray bytes = full.encode();
    expectSame(ProjectDocument::decode(bytes), full);
    EXPECT_EQ(python(QString::fromUtf8(kCheckOurDocument), {writeTemp(dir, "full.framelux", bytes)}), "all");

    // Optional fields that are none leave no key; the rest stay.
    ProjectDocument bare = full;
    bare.sourceFileName.reset();
    bare.backdropPNG.reset();
    bare.customBackgroundPNG.reset();
    const QByteArray bareBytes = bare.encode();
    expectSame(ProjectDocument::decode(bareBytes), bare);
    EXPECT_EQ(python(QString::fromUtf8(kCheckOurDocument), {writeTemp(dir, "bare.framelux", bareBytes)}),
              "sourceFileName,backdropPNG,customBackgroundPNG");
}

TEST(ProjectDocument, WritesRealsInEightBytesAndNegativeIntegersInEight) {
    PlistValue v;
    v.insert("small", 1.5);
    v.insert("negative", qint64(-3));
    v.insert("big", qint64(1) << 40);
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "n.plist", PlistFile::binary(v));
    const QString out = python(R"PY(
import plistlib, sys
raw = open(sys.argv[1], 'rb').read()
d = plistlib.loads(raw)
assert d == {'small': 1.5, 'negative': -3, 'big': 1 << 40}, d
assert b'\x23' + (1.5).hex().encode() not in raw
import struct
assert b'\x23' + struct.pack('>d', 1.5) in raw
assert b'\x13' + struct.pack('>q', -3) in raw
print('ok')
)PY", {path});
    EXPECT_EQ(out, "ok");
}

TEST(ProjectDocument, ReadsBinaryAndXmlThatPlistlibWritesWithKeysInAnyOrder) {
    QTemporaryDir dir;
    const QString image = writeTemp(dir, "image.png", png(picture(5, 4, Qt::red)));
    const QString script = QStringLiteral(R"PY(
import plistlib, sys, random, datetime
img = open(sys.argv[1], 'rb').read()
ann = {'tool': 'counter', 'p2': [3.0, 4.0], 'p1': [1, 2], 'number': 7, 'id': 'a1b2c3d4-0000-4000-8000-00000000abcd',
       'color': {'a': 1.0, 'b': 0.0, 'g': 0.5, 'r': 0.25}, 'fontName': 'Serif'}
doc = {'imagePNG': img, 'scale': 2.0, 'annotations': [ann], 'background': 'sunset', 'padding': 16,
       'savedAt': datetime.datetime(2025, 1, 2, 3, 4, 5), 'sourceFileName': 'x.png', 'extraKey': [1, 2]}
items = list(doc.items()); random.Random(7).shuffle(items)
rev = dict(reversed(list(ann.items())))
doc = dict(items); doc['annotations'] = [rev]
open(sys.argv[2], 'wb').write(plistlib.dumps(doc, fmt=plistlib.FMT_BINARY, sort_keys=False))
open(sys.argv[3], 'wb').write(plistlib.dumps(doc, fmt=plistlib.FMT_XML, sort_keys=False))
)PY");
    python(script, {image, dir.filePath("b.plist"), dir.filePath("x.plist")});
    for (const char* name : {"b.plist", "x.plist"}) {
        SCOPED_TRACE(name);
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const ProjectDocument d = ProjectDocument::decode(f.readAll());
        EXPECT_EQ(d.scale, 2);
        EXPECT_EQ(d.padding, 16);
        EXPECT_EQ(d.background, "sunset");
        EXPECT_EQ(d.sourceFileName, QStringLiteral("x.png"));
        EXPECT_EQ(d.savedAt, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
        ASSERT_EQ(d.annotations.size(), 1);
        const Annotation& a = d.annotations[0];
        EXPECT_EQ(a.tool, EditorTool::counter);
        EXPECT_EQ(a.p1, QPointF(1, 2));
        EXPECT_EQ(a.number, 7);
        EXPECT_EQ(a.id, QUuid::fromString(QStringLiteral("A1B2C3D4-0000-4000-8000-00000000ABCD")));
        EXPECT_EQ(a.fontName, QStringLiteral("Serif"));
        EXPECT_NEAR(a.color.greenF(), 0.5, 1e-3);
        EXPECT_FALSE(EditorModel::make(d) == nullptr);
    }
}

TEST(ProjectDocument, AbsentKeysTakeTheirDefaults) {
    PlistValue only;
    only.insert("imagePNG", png(picture(3, 3)));
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const ProjectDocument d = ProjectDocument::decode(PlistFile::binary(only));
    EXPECT_EQ(d.version, 1);
    EXPECT_EQ(d.app, "Framelux");
    EXPECT_GE(d.savedAt, before);
    EXPECT_EQ(d.scale, 1);
    EXPECT_TRUE(d.annotations.isEmpty());
    EXPECT_EQ(d.padding, 0);
    EXPECT_EQ(d.cornerRadius, 0);
    EXPECT_EQ(d.background, "none");
    EXPECT_EQ(d.nextCounter, 1);
    EXPECT_EQ(d.nextStep, 1);
    EXPECT_FALSE(d.sourceFileName);
    EXPECT_FALSE(d.isWindowCapture);
    EXPECT_TRUE(d.windowShadow);
    EXPECT_FALSE(d.backdropPNG);
    EXPECT_FALSE(d.customBackgroundPNG);

    PlistValue minimal;
    minimal.insert("tool", "rect");
    minimal.insert("p1", PlistValue::Array{1.0, 2.0});
    minimal.insert("p2", PlistValue::Array{3.0, 4.0});
    PlistValue doc = only;
    doc.insert("annotations", PlistValue::Array{minimal, minimal});
    doc.insert("version", qint64(7));
    doc.insert("app", "Some Other Program");
    doc.insert("background", "sepia");
    const ProjectDocument withAnnotation = ProjectDocument::decode(PlistFile::binary(doc));
    EXPECT_EQ(withAnnotation.version, 7);
    EXPECT_EQ(withAnnotation.app, "Some Other Program");
    EXPECT_EQ(withAnnotation.background, "sepia");
    ASSERT_EQ(withAnnotation.annotations.size(), 2);
    const Annotation& a = withAnnotation.annotations[0];
    EXPECT_NE(a.id, withAnnotation.annotations[1].id); // each gets a new id
    EXPECT_TRUE(a.points.isEmpty());
    EXPECT_TRUE(a.text.isEmpty());
    EXPECT_EQ(a.number, 1);
    EXPECT_EQ(a.color, SystemColors::red());
    EXPECT_FALSE(a.brandGradient);
    EXPECT_EQ(a.blurStyle, BlurStyle::pixelate);
    EXPECT_EQ(a.lineWidth, 4);
    EXPECT_EQ(a.fontSize, 28);
    EXPECT_FALSE(a.fontName);
    EXPECT_EQ(a.textStyle, TextStyle::plain);
    EXPECT_EQ(a.opacity, 1);
    EXPECT_TRUE(a.shadow);
}

TEST(ProjectDocument, RefusesDamagedAndHostileFiles) {
    const QByteArray good = fullDocument().encode();
    auto with = [](const std::function<void(PlistValue&)>& change) {
        PlistValue v = fullDocument().encoded();
        change(v);
        return PlistFile::binary(v);
    };
    auto annotationWith = [&](const char* key, PlistValue value) {
        return with([&](PlistValue& v) {
            PlistValue::Array list = *v.find("annotations")->array();
            list[1].insert(QString::fromLatin1(key), std::move(value));
            v.insert("annotations", list);
        });
    };
    const double nan = std::nan(""), inf = INFINITY;
    // A dictionary whose only value refers back to the dictionary itself.
    const QByteArray cycle = rawPlist({QByteArray("\xD1\x01\x00", 3), asciiObject("imagePNG")});
    // Arrays nested a hundred deep.
    QList<QByteArray> deep;
    for (int i = 0; i < 100; ++i) deep << QByteArray("\xA1", 1) + char(i + 1);
    deep << QByteArray("\x08", 1);
    // Data claiming a gigabyte.
    const QByteArray hugeData = rawPlist({QByteArray("\x4F\x12\x40\x00\x00\x00", 6) + "abc"});
    // Two shared arrays doubling at each level: 2^40 values if expanded.
    QList<QByteArray> doubling;
    for (int i = 0; i < 40; ++i) doubling << QByteArray("\xA2", 1) + char(i + 1) + char(i + 1);
    doubling << QByteArray("\x09", 1);
    // XML documents (read by another parser than the binary form) with one
    // more entry.
    const auto xml = [](const QByteArray& entry) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>imagePNG</key><data>" +
               png(picture(2, 2)).toBase64() + "</data>" + entry + "</dict></plist>\n";
    };
    // Arrays nested `levels` deep; closed or not.
    const auto xmlNested = [&](int levels, bool closed) {
        return xml("<key>x</key>" + QByteArray("<array>").repeated(levels) +
                   (closed ? QByteArray("</array>").repeated(levels) : QByteArray()));
    };
    ASSERT_TRUE(refusal(xml("<key>savedAt</key><date>2060-01-02T03:04:05Z</date>")).isEmpty());
    ASSERT_TRUE(refusal("\n  " + xml({})).isEmpty()); // blanks before the declaration, as libplist allows

    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason = nullptr; // how the refusal's reason begins, where one is expected
    } cases[] = {
        {"empty", {}},
        {"text", "hello, this is not a project"},
        {"truncated", good.left(good.size() / 2)},
        {"truncated trailer", good.left(good.size() - 5)},
        {"bplist01", QByteArray("bplist01") + good.mid(8)},
        {"offset table past the end", rawPlist({asciiObject("x")}, 0, 1, 1, 9999)},
        {"top object out of range", rawPlist({asciiObject("x")}, 5)},
        {"object count huge", rawPlist({asciiObject("x")}, 0, 1, quint64(1) << 60)},
        {"reference size zero", rawPlist({asciiObject("x")}, 0, 0)},
        {"reference out of range", rawPlist({QByteArray("\xA1\x09", 2)})},
        {"reference cycle", cycle},
        {"deep nesting", rawPlist(deep), "nested too deeply"},
        {"gigabyte length", hugeData},
        {"exponential sharing", rawPlist(doubling)},
        {"top is an array", PlistFile::binary(PlistValue::Array{1.0})},
        {"XML cut short", xml({}).chopped(20)},
        {"XML nested 100 deep", xmlNested(100, true), "nested too deeply"},
        {"XML nested 200,000 deep", xmlNested(200'000, true), "nested too deeply"},
        {"XML nested 1,000,000 deep", xmlNested(1'000'000, true), "nested too deeply"},
        {"XML of 1,000,000 unclosed arrays", xmlNested(1'000'000, false), "nested too deeply"},
        {"XML date past 2069", xml("<key>savedAt</key><date>2100-01-02T03:04:05Z</date>")},
        {"XML date before 1933", xml("<key>savedAt</key><date>1900-01-02T03:04:05Z</date>")},
        {"XML unknown element", xml("<key>x</key><set/>")},
        {"missing imagePNG", with([](PlistValue& v) { v.dict()->erase(v.dict()->begin() + 3); })},
        {"imagePNG a string", with([](PlistValue& v) { v.insert("imagePNG", "png"); })},
        {"scale a string", with([](PlistValue& v) { v.insert("scale", "2"); })},
        {"annotations a dictionary", with([](PlistValue& v) { v.insert("annotations", PlistValue()); })},
        {"infinite scale", with([&](PlistValue& v) { v.insert("scale", inf); })},
        {"scale 1e308", with([](PlistValue& v) { v.insert("scale", 1e308); })},
        {"negative padding", with([](PlistValue& v) { v.insert("padding", -1.0); })},
        {"NaN padding", with([&](PlistValue& v) { v.insert("padding", nan); })},
        {"huge corner radius", with([](PlistValue& v) { v.insert("cornerRadius", 20001.0); })},
        {"sourceFileName with a slash", with([](PlistValue& v) { v.insert("sourceFileName", "../../etc/passwd"); })},
        {"sourceFileName ..", with([](PlistValue& v) { v.insert("sourceFileName", ".."); })},
        {"sourceFileName empty", with([](PlistValue& v) { v.insert("sourceFileName", ""); })},
        {"sourceFileName hidden", with([](PlistValue& v) { v.insert("sourceFileName", ".index.json"); })},
        {"unknown tool", annotationWith("tool", "marker")},
        {"unknown blur style", annotationWith("blurStyle", "smudge")},
        {"unknown text style", annotationWith("textStyle", "Plain")},
        {"bad id", annotationWith("id", "not-a-uuid")},
        {"id with braces", annotationWith("id", "{A1B2C3D4-0000-4000-8000-00000000ABCD}")},
        {"point of one real", annotationWith("p1", PlistValue::Array{1.0})},
        {"NaN point", annotationWith("p2", PlistValue::Array{nan, 1.0})},
        {"1e308 point", annotationWith("p2", PlistValue::Array{1e308, 1.0})},
        {"infinite line width", annotationWith("lineWidth", inf)},
        {"NaN colour", annotationWith("color", PlistValue(PlistValue::Dict{{"r", nan}, {"g", 0.0}, {"b", 0.0}, {"a", 1.0}}))},
        {"incomplete colour", annotationWith("color", PlistValue(PlistValue::Dict{{"r", 1.0}}))},
        {"huge badge number", annotationWith("number", std::numeric_limits<qint64>::max())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        const QString reason = refusal(c.bytes);
        EXPECT_FALSE(reason.isEmpty());
        if (c.reason) EXPECT_TRUE(reason.startsWith(QLatin1String(c.reason))) << qPrintable(reason);
        EXPECT_LT(timer.elapsed(), 2000);
    }
    EXPECT_TRUE(refusal(good).isEmpty());
}

namespace {

// The most memory this process has held since resetPeakMemory(), from the
// kernel's own count (VmHWM); -1 when it cannot be read.
bool resetPeakMemory() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}
qint64 peakMemory() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB")).match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() * 1024 : -1;
}
// The processor time the process has used, in milliseconds: unlike the
// clock on the wall, it does not grow with what else the machine runs.
qint64 processorMs() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (qint64(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

// Writes a document with plistlib, which writes equal values once: the
// annotations of our full document, each replaced by or given a long value.
const char* kSharingDocument = R"PY(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    d = plistlib.loads(f.read())
count, kind = int(sys.argv[3]), sys.argv[4]
big = 'x' * (1 << 20)
if kind == 'string':
    d['annotations'] = [big] * count
elif kind == 'data':
    d['annotations'] = [big.encode()] * count
else:
    text = [a for a in d['annotations'] if a['tool'] == 'text'][0]
    text['text'] = big
    d['annotations'] = [text] * count
with open(sys.argv[2], 'wb') as f:
    f.write(plistlib.dumps(d, fmt=plistlib.FMT_BINARY, sort_keys=False))
)PY";

} // namespace

// A project file of a megabyte whose annotations refer 3,000 times to one
// string of a mebibyte expands to gigabytes when every reference is read:
// opening it is refused at once with its reason, the memory taken
// meanwhile bounded. Sharing within the bound still reads.
TEST(ProjectDocument, RefusesSharedValuesThatExpandPastTheirBound) {
    QTemporaryDir dir;
    const QString ours = writeTemp(dir, "ours.framelux", fullDocument().encode());
    const struct {
        const char* name;
        int count;
        const char* kind;
        bool refused;
    } cases[] = {
        {"3,000 references to one 1 MiB string", 3000, "string", true},
        {"3,000 references to 1 MiB of data", 3000, "data", true},
        {"3,000 text annotations sharing one annotation of 1 MiB of text", 3000, "text", true},
        {"10 text annotations sharing one annotation of 1 MiB of text", 10, "text", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("%1-%2.framelux").arg(c.kind).arg(c.count));
        python(QString::fromUtf8(kSharingDocument), {ours, path, QString::number(c.count), QString::fromLatin1(c.kind)});
        ASSERT_LT(QFileInfo(path).size(), 1'200'000) << "plistlib wrote the long value more than once";

        if (!c.refused) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(refusal(f.readAll()), QString());
            continue;
        }
        LogCapture log;
        Toast::show(QString());
        ASSERT_TRUE(resetPeakMemory()) << "/proc/self/clear_refs cannot be written: the peak memory cannot be measured";
        const qint64 before = peakMemory();
        ASSERT_GT(before, 0) << "no VmHWM in /proc/self/status";
        QElapsedTimer timer;
        timer.start();
        const qint64 processorBefore = processorMs();
        const bool opened = EditorWindowController::openProject(path);
        const qint64 elapsed = timer.elapsed(), used = processorMs() - processorBefore;
        const qint64 grown = peakMemory() - before;
        EditorWindowController::closeAll();
        EXPECT_FALSE(opened);
        EXPECT_EQ(toastText(), "Not a Framelux project file");
        EXPECT_GE(log.lines().indexOf(QRegularExpression(QStringLiteral(
                      "^Framelux: not opening the project .*: values expand to more than \\d+ MB$"))), 0)
            << qPrintable(log.lines().join('\n'));
        std::cerr << c.name << ": refused in " << elapsed << " ms (" << used << " ms of processor time), peak memory grew "
                  << (grown >> 20) << " MiB\n";
        // Reading every reference took seconds of processor time.
        EXPECT_LT(used, 1000);
        EXPECT_LT(grown, qint64(300) << 20);
    }
}

// Random byte changes of a valid document, with a fixed seed so a failure
// repeats: each result is a document or a refusal, quickly.
TEST(ProjectDocument, MutatedDocumentsDecodeOrAreRefused) {
    ProjectDocument small = fullDocument();
    small.imagePNG = png(picture(2, 2));
    small.backdropPNG.reset();
    small.customBackgroundPNG.reset();
    const QByteArray good = small.encode();
    QRandomGenerator random(25);
    QElapsedTimer timer;
    timer.start();
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = good;
        const int changes = 1 + int(random.bounded(4));
        for (int i = 0; i < changes; ++i) {
            const qsizetype at = random.bounded(int(bytes.size()));
            switch (random.bounded(3)) {
            case 0: bytes[at] = char(bytes[at] ^ (1 << random.bounded(8))); break;
            case 1: bytes[at] = char(random.bounded(256)); break;
            default: bytes.truncate(at); break;
            }
            if (bytes.isEmpty()) break;
        }
        try {
            const ProjectDocument d = ProjectDocument::decode(bytes);
            (void)EditorModel::make(d);
        } catch (const ProjectError&) {
            ++refused;
        }
    }
    EXPECT_GT(refused, 1000);
    EXPECT_LT(timer.elapsed(), 60000);
}

TEST(ProjectStore, SavesReplacesPrunesAndRemoves) {
    QDir(ProjectStore::directory()).removeRecursively();
    ProjectDocument first;
    first.imagePNG = png(picture(2, 2));
    first.background = QStringLiteral("white");
    ProjectDocument second = first;
    second.background = QStringLiteral("black");

    EXPECT_FALSE(ProjectStore::hasProject("/somewhere/Shot.png"));
    const auto saved = ProjectStore::save(first, "/somewhere/Shot.png");
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, ProjectStore::directory() + "/Shot.png.framelux");
    EXPECT_TRUE(ProjectStore::hasProject("/elsewhere/Shot.png")); // only the name counts
    ASSERT_TRUE(ProjectStore::save(second, "/somewhere/Shot.png"));
    ASSERT_TRUE(ProjectStore::save(first, "/somewhere/Shot.jpg"));
    QFile f(*saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(ProjectDocument::decode(f.readAll()).background, "black");
    EXPECT_EQ(QDir(ProjectStore::directory()).entryList(QDir::Files).size(), 2);

    ProjectStore::removeProject("/somewhere/Shot.png");
    EXPECT_FALSE(ProjectStore::hasProject("/somewhere/Shot.png"));
    ProjectStore::removeProject("/somewhere/Never.png"); // nothing happens

    const QString dir = ProjectStore::directory();
    for (const char* name : {"A.png.framelux", "B.png.framelux", "C.jpg.FRAMELUX", "notes.txt", ".hidden.framelux"})
        QFile(dir + '/' + name).open(QIODevice::WriteOnly);
    ProjectStore::pruneOrphans({"A.png"});
    QStringList left = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, QStringList({".hidden.framelux", "A.png.framelux", "notes.txt"}));
    ProjectStore::pruneOrphans({});
    left = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, QStringList({".hidden.framelux", "notes.txt"}));
}

TEST(ProjectRestore, MakesAModelFromADocument) {
    ProjectDocument d = fullDocument();
    d.annotations = {};
    Annotation c1(EditorTool::counter, {5, 5}, {5, 5}), c2 = c1;
    c1.number = 1;
    c2.number = 2;
    c2.id = QUuid::createUuid();
    d.annotations = {c1, c2};
    auto m = EditorModel::make(d);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->baseImage().size(), QSize(40, 30));
    EXPECT_EQ(m->scale(), 2);
    EXPECT_EQ(m->annotations().size(), 2);
    EXPECT_EQ(m->padding(), 48);
    EXPECT_EQ(m->cornerRadius(), 12.5);
    EXPECT_EQ(m->background(), BackgroundStyle::glassOcean);
    EXPECT_TRUE(m->isWindowCapture());
    EXPECT_FALSE(m->windowShadow());
    ASSERT_TRUE(m->backdropImage());
    EXPECT_EQ(m->backdropImage()->size(), QSize(80, 60));
    ASSERT_TRUE(m->customBackground());
    EXPECT_TRUE(m->openedFromProject);
    EXPECT_FALSE(m->didPersistProject);
    EXPECT_EQ(m->nextCounter(), 3); // from the annotations, not the stored 9
    EXPECT_EQ(m->nextStep(), 1);
    EXPECT_EQ(m->undoCount(), 0);
    EXPECT_FALSE(m->sourcePath);

    const struct {
        double stored, restored;
    } scales[] = {{0.5, 1}, {2, 2}, {std::nan(""), 1}, {1, 1}};
    for (const auto& s : scales) {
        d.scale = s.stored;
        EXPECT_EQ(EditorModel::make(d)->scale(), s.restored) << s.stored;
    }
    for (const auto& [id, style] : std::vector<std::pair<QString, BackgroundStyle>>{
             {"glassOcean", BackgroundStyle::glassOcean}, {"GlassOcean", BackgroundStyle::none},
             {"sepia", BackgroundStyle::none}, {"customImage", BackgroundStyle::customImage}}) {
        d.background = id;
        EXPECT_EQ(EditorModel::make(d)->background(), style) << qPrintable(id);
    }

    d.backdropPNG = QByteArray("not an image");
    auto noBackdrop = EditorModel::make(d);
    ASSERT_TRUE(noBackdrop);
    EXPECT_FALSE(noBackdrop->backdropImage());
    EXPECT_TRUE(noBackdrop->customBackground());

    d.imagePNG = QByteArray("not an image");
    EXPECT_FALSE(EditorModel::make(d));
    d.imagePNG = png(picture(3, 3)).left(40); // a PNG cut short
    EXPECT_FALSE(EditorModel::make(d));
}

// Redactions and annotations in any order: what the editor shows and
// saves is what the reopened project shows, and the order the model keeps
// is the order it has after reopening.
TEST(ProjectRestore, AnEditLooksTheSameAfterSavingAndReopening) {
    QImage base(240, 160, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < base.height(); ++y)
        for (int x = 0; x < base.width(); ++x) base.setPixel(x, y, (x / 3 + y / 5) % 2 ? 0xFF202020u : 0xFFF0F0F0u);
    const auto made = [](EditorTool tool, QRectF r) {
        Annotation a(tool, r.topLeft(), r.bottomRight(), SystemColors::red());
        a.lineWidth = 8;
        return a;
    };
    const Annotation rect = made(EditorTool::rect, {20, 20, 80, 60});
    const Annotation blurOverRect = made(EditorTool::blur, {30, 30, 60, 40});
    const Annotation arrow = made(EditorTool::arrow, {10, 150, 200, 20});
    Annotation text = made(EditorTool::text, {120, 40, 0, 0});
    text.text = QStringLiteral("Here");
    const Annotation blurOverText = made(EditorTool::blur, {110, 20, 80, 50});
    const Annotation highlight = made(EditorTool::highlight, {100, 100, 120, 30});

    struct Case {
        const char* name;
        std::function<void(EditorModel&)> edit;
    };
    const Case cases[] = {
        {"drawn one after another",
         [&](EditorModel& m) {
             for (const Annotation& a : {rect, blurOverRect, arrow, text, blurOverText, highlight}) m.addAnnotation(a);
         }},
        {"set as one list", [&](EditorModel& m) { m.setAnnotations({arrow, rect, blurOverRect, text, highlight, blurOverText}); }},
        {"a rectangle, then the scan's redaction",
         [&](EditorModel& m) {
             m.addAnnotation(rect);
             SensitiveHit hit;
             hit.rect = QRectF(30, 30, 60, 40);
             m.setSensitiveHits({hit});
             m.redactDetected();
             m.addAnnotation(arrow);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(base, 1);
        c.edit(model);
        const std::optional<QImage> shown = model.renderFinal();
        const std::optional<ProjectDocument> document = model.makeProject();
        ASSERT_TRUE(shown && document);
        const std::shared_ptr<EditorModel> reopened = EditorModel::make(ProjectDocument::decode(document->encode()));
        ASSERT_TRUE(reopened);
        const std::optional<QImage> again = reopened->renderFinal();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->convertToFormat(QImage::Format_ARGB32), shown->convertToFormat(QImage::Format_ARGB32));

        QList<QUuid> kept, restored;
        for (const Annotation& a : model.annotations())
            if (a.tool != EditorTool::blur) kept << a.id;
        for (const Annotation& a : reopened->annotations()) restored << a.id;
        EXPECT_EQ(restored, kept);
    }
}

TEST(ProjectRestore, RefusesImagesLargerThanADocumentHolds) {
    // PNGs that declare 65535 x 65535 and 32769 x 1 pixels, with a tiny
    // body: their size alone must refuse them, before any decoding.
    QTemporaryDir dir;
    const QString script = QStringLiteral(R"PY(
import struct, sys, zlib
def chunk(t, b): return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b))
for path, w, h in ((sys.argv[1], 65535, 65535), (sys.argv[2], 32769, 1), (sys.argv[3], 16000, 16000)):
    ihdr = struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)
    body = zlib.compress(b'\0' * 64)
    open(path, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', body) + chunk(b'IEND', b''))
)PY");
    python(script, {dir.filePath("a.png"), dir.filePath("b.png"), dir.filePath("c.png")});
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ProjectDocument d;
        d.imagePNG = f.readAll();
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(EditorModel::make(d)) << name;
        EXPECT_LT(timer.elapsed(), 2000) << name;
    }
}

TEST(ProjectOpening, ReportsDamagedFilesAndUndecodableImages) {
    QTemporaryDir dir;
    LogCapture log;
    Toast::show(QString());
    EXPECT_FALSE(EditorWindowController::openProject(writeTemp(dir, "junk.framelux", "junk")));
    EXPECT_EQ(toastText(), "Not a Framelux project file");
    EXPECT_FALSE(EditorWindowController::openProject(dir.filePath("missing.framelux")));
    EXPECT_EQ(toastText(), "Not a Framelux project file");
    EXPECT_FALSE(EditorWindowController::openProject(dir.path())); // a folder
    EXPECT_EQ(toastText(), "Not a Framelux project file");

    ProjectDocument bad;
    bad.imagePNG = QByteArray("\x89PNG\r\n\x1a\n garbage");
    Toast::show(QString());
    EXPECT_FALSE(EditorWindowController::openProject(writeTemp(dir, "bad.framelux", bad.encode())));
    EXPECT_EQ(toastText(), "That project could not be opened");
    int reasons = 0;
    for (const QString& line : log.lines()) reasons += line.startsWith("Framelux: not opening the project");
    EXPECT_EQ(reasons, 4);
    EXPECT_FALSE(log.contains("in the editor"));

    ProjectDocument good;
    good.imagePNG = png(picture(4, 4));
    EXPECT_TRUE(EditorWindowController::openProject(writeTemp(dir, "good.framelux", good.encode())));
    EXPECT_TRUE(log.contains("Framelux: open image 4x4 in the editor"));
    EditorWindowController::closeAll();
}

TEST(ProjectOpening, StoredProjectsAreThoseDirectlyInTheProjectsFolder) {
    QDir().mkpath(ProjectStore::directory());
    const QString projects = ProjectStore::directory();
    const QString parent = QFileInfo(projects).absolutePath();
    QDir().mkpath(parent + "/Projects-old");
    QDir().mkpath(projects + "/sub");
    EXPECT_TRUE(ProjectStore::isStoredProject(projects + "/Shot.png.framelux"));
    EXPECT_TRUE(ProjectStore::isStoredProject(projects + "/sub/../Shot.png.framelux"));
    EXPECT_FALSE(ProjectStore::isStoredProject(parent + "/Projects-old/Shot.png.framelux"));
    EXPECT_FALSE(ProjectStore::isStoredProject(projects + "/sub/Shot.png.framelux"));
    EXPECT_FALSE(ProjectStore::isStoredProject(projects + "/../Shot.png.framelux"));
}

} // namespace inProjectDocumentTest
