#include "Editor/ProjectDocument.h"

#include "Formats/PlistFile.h"

#include <cmath>

namespace {

const QString kNotAProject = QStringLiteral("Not a Framelux project file");

void check(bool ok, const QString& why) {
    if (!ok) throw PlistDecodeError(why);
}

bool isFinite(double v) { return std::isfinite(v); }

void checkLength(double v, double max, const QString& what) {
    check(isFinite(v) && v >= 0 && v <= max, QStringLiteral("%1 out of range").arg(what));
}

void checkPoint(QPointF p, const QString& what) {
    check(isFinite(p.x()) && isFinite(p.y()) && std::abs(p.x()) <= ProjectDocument::kMaxCoordinate &&
              std::abs(p.y()) <= ProjectDocument::kMaxCoordinate,
          QStringLiteral("%1 out of range").arg(what));
}

// Colour components are checked before the annotation is built from them:
// a NaN or huge component must never reach the colour conversion.
void checkColorValues(const PlistValue& annotation) {
    const PlistValue* color = annotation.find(QStringLiteral("color"));
    if (!color) return;
    for (const char* key : {"r", "g", "b", "a"})
        if (const PlistValue* v = color->find(QString::fromLatin1(key)))
            if (const auto r = v->real())
                check(isFinite(*r) && std::abs(*r) <= 16, QStringLiteral("annotation.color out of range"));
}

// The bounds that keep drawing and counting of a restored edit sane.
void checkAnnotation(const Annotation& a) {
    checkPoint(a.p1, QStringLiteral("annotation.p1"));
    checkPoint(a.p2, QStringLiteral("annotation.p2"));
    for (const QPointF& p : a.points) checkPoint(p, QStringLiteral("annotation.points"));
    check(std::abs(a.number) <= ProjectDocument::kMaxBadgeNumber, QStringLiteral("annotation.number out of range"));
    checkLength(a.lineWidth, ProjectDocument::kMaxLength, QStringLiteral("annotation.lineWidth"));
    checkLength(a.fontSize, ProjectDocument::kMaxLength, QStringLiteral("annotation.fontSize"));
    check(isFinite(a.opacity), QStringLiteral("annotation.opacity is not a finite number"));
}

} // namespace

QString ProjectDocument::nameFilter() { return QStringLiteral("Framelux projects (*.framelux)"); }

bool ProjectDocument::isPlainFileName(const QString& name) {
    if (name.isEmpty() || name.size() > 255 || name == u"." || name == u"..") return false;
    if (name.startsWith(u'.')) return false; // hidden entries are never captures
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    return true;
}

PlistValue ProjectDocument::encoded() const {
    PlistValue::Array list;
    list.reserve(size_t(annotations.size()));
    for (const Annotation& a : annotations) list.push_back(a.encoded());
    PlistValue v;
    v.insert(QStringLiteral("version"), version);
    v.insert(QStringLiteral("app"), app);
    v.insert(QStringLiteral("savedAt"), savedAt);
    v.insert(QStringLiteral("imagePNG"), imagePNG);
    v.insert(QStringLiteral("scale"), scale);
    v.insert(QStringLiteral("annotations"), std::move(list));
    v.insert(QStringLiteral("padding"), padding);
    v.insert(QStringLiteral("cornerRadius"), cornerRadius);
    v.insert(QStringLiteral("background"), background);
    v.insert(QStringLiteral("nextCounter"), nextCounter);
    v.insert(QStringLiteral("nextStep"), nextStep);
    if (sourceFileName) v.insert(QStringLiteral("sourceFileName"), *sourceFileName);
    v.insert(QStringLiteral("isWindowCapture"), isWindowCapture);
    v.insert(QStringLiteral("windowShadow"), windowShadow);
    if (backdropPNG) v.insert(QStringLiteral("backdropPNG"), *backdropPNG);
    if (customBackgroundPNG) v.insert(QStringLiteral("customBackgroundPNG"), *customBackgroundPNG);
    return v;
}

QByteArray ProjectDocument::encode() const { return PlistFile::binary(encoded()); }

ProjectDocument ProjectDocument::decoded(const PlistValue& value) {
    const PlistReader r(value, QStringLiteral("document"));
    ProjectDocument d;
    d.version = r.optInteger(QStringLiteral("version")).value_or(1);
    d.app = r.optString(QStringLiteral("app")).value_or(QStringLiteral("Framelux"));
    d.savedAt = r.optDate(QStringLiteral("savedAt")).value_or(QDateTime::currentDateTimeUtc());
    d.imagePNG = r.data(QStringLiteral("imagePNG"));
    d.scale = r.optReal(QStringLiteral("scale")).value_or(1);
    // A NaN scale passes: restoring makes it 1.
    check(std::isnan(d.scale) || (isFinite(d.scale) && d.scale <= kMaxScale), QStringLiteral("scale out of range"));
    if (const PlistValue::Array* list = r.optArray(QStringLiteral("annotations"))) {
        d.annotations.reserve(qsizetype(list->size()));
        for (const PlistValue& a : *list) {
            checkColorValues(a);
            d.annotations.push_back(Annotation::decoded(a));
            checkAnnotation(d.annotations.back());
        }
    }
    d.padding = r.optReal(QStringLiteral("padding")).value_or(0);
    checkLength(d.padding, kMaxPadding, QStringLiteral("padding"));
    d.cornerRadius = r.optReal(QStringLiteral("cornerRadius")).value_or(0);
    checkLength(d.cornerRadius, kMaxPadding, QStringLiteral("cornerRadius"));
    d.background = r.optString(QStringLiteral("background")).value_or(QStringLiteral("none"));
    d.nextCounter = r.optInteger(QStringLiteral("nextCounter")).value_or(1);
    d.nextStep = r.optInteger(QStringLiteral("nextStep")).value_or(1);
    d.sourceFileName = r.optString(QStringLiteral("sourceFileName"));
    if (d.sourceFileName && !isPlainFileName(*d.sourceFileName))
        r.fail(QStringLiteral("sourceFileName"), QStringLiteral("not a plain file name"));
    d.isWindowCapture = r.optBoolean(QStringLiteral("isWindowCapture")).value_or(false);
    d.windowShadow = r.optBoolean(QStringLiteral("windowShadow")).value_or(true);
    d.backdropPNG = r.optData(QStringLiteral("backdropPNG"));
    d.customBackgroundPNG = r.optData(QStringLiteral("customBackgroundPNG"));
    return d;
}

ProjectDocument ProjectDocument::decode(const QByteArray& bytes) {
    try {
        return decoded(PlistFile::read(bytes));
    } catch (const PlistDecodeError& e) {
        throw ProjectError(kNotAProject, QString::fromStdString(e.what()));
    } catch (const std::bad_alloc&) {
        throw ProjectError(kNotAProject, QStringLiteral("too large to read"));
    } catch (const std::exception& e) {
        throw ProjectError(kNotAProject, QString::fromStdString(e.what()));
    }
}
