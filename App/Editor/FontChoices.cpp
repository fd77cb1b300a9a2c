#include "Editor/FontChoices.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QStringList>

namespace FontChoices {
namespace {

// PostScript name -> Debian font of the same character.
struct Mapping {
    const char* postScriptName;
    const char* family;
    const char* style;
};
constexpr Mapping mappings[] = {
    {"HelveticaNeue-Bold", "Nimbus Sans", "Bold"},      // fonts-urw-base35
    {"AvenirNext-DemiBold", "URW Gothic", "Demi"},      // fonts-urw-base35
    {"NewYork-Semibold", "P052", "Bold"},               // fonts-urw-base35
    {"Georgia-Bold", "C059", "Bold"},                   // fonts-urw-base35
    {"Menlo-Bold", "DejaVu Sans Mono", "Bold"},         // fonts-dejavu-core
};

constexpr double kPointsPerInch = 72.0;

// A device of one pixel per point: what sizes here are measured against.
const QPaintDevice& pixelDevice() {
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = qRound(kPointsPerInch / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

bool hasStyle(const QString& family, const QString& style) {
    return QFontDatabase::hasFamily(family) && QFontDatabase::styles(family).contains(style);
}

QFont sized(QFont f, double pixelSize) {
    f.setPointSizeF(pixelSize > 0 ? pixelSize : 1);
    return f;
}

} // namespace

const std::vector<Choice>& curated() {
    static const std::vector<Choice> list = {
        {QStringLiteral("System"), std::nullopt},
        {QStringLiteral("Helvetica Neue"), QStringLiteral("HelveticaNeue-Bold")},
        {QStringLiteral("Avenir Next"), QStringLiteral("AvenirNext-DemiBold")},
        {QStringLiteral("SF Rounded"), QStringLiteral("SFProRounded-Bold")},
        {QStringLiteral("New York"), QStringLiteral("NewYork-Semibold")},
        {QStringLiteral("Menlo"), QStringLiteral("Menlo-Bold")},
        {QStringLiteral("Marker Felt"), QStringLiteral("MarkerFelt-Wide")},
        {QStringLiteral("Chalkboard"), QStringLiteral("ChalkboardSE-Bold")},
        {QStringLiteral("Georgia"), QStringLiteral("Georgia-Bold")},
        {QStringLiteral("Impact"), QStringLiteral("Impact")},
    };
    return list;
}

std::vector<Choice> availableWith(const std::function<bool(const QString&)>& installed) {
    std::vector<Choice> out;
    for (const Choice& c : curated())
        if (!c.postScriptName || installed(*c.postScriptName)) out.push_back(c);
    return out;
}

const std::vector<Choice>& available() {
    static const std::vector<Choice> list = availableWith(isInstalled);
    return list;
}

std::optional<Equivalent> equivalent(const QString& postScriptName) {
    for (const Mapping& m : mappings)
        if (postScriptName == QLatin1String(m.postScriptName)) {
            Equivalent e{QString::fromUtf8(m.family), QString::fromUtf8(m.style)};
            if (hasStyle(e.family, e.style)) return e;
            return std::nullopt;
        }
    // A name without a mapping counts when the font itself is installed
    // (its family is the part before the style suffix).
    const QString family = postScriptName.section(QLatin1Char('-'), 0, 0);
    if (family.isEmpty() || !QFontDatabase::hasFamily(family)) return std::nullopt;
    const QString suffix = postScriptName.section(QLatin1Char('-'), 1);
    const QStringList styles = QFontDatabase::styles(family);
    if (!suffix.isEmpty() && styles.contains(suffix)) return Equivalent{family, suffix};
    return Equivalent{family, styles.value(0)};
}

bool isInstalled(const QString& postScriptName) { return equivalent(postScriptName).has_value(); }

QFont systemFont(double pixelSize) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setBold(false);
    return sized(f, pixelSize);
}

QFont emojiFont(double pixelSize) {
    QFont f = systemFont(pixelSize);
    f.setFamilies({QStringLiteral("Noto Color Emoji"), f.family()});
    return f;
}

QFont boldSystemFont(double pixelSize) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setBold(true);
    return sized(f, pixelSize);
}

QFont font(const std::optional<QString>& postScriptName, double pixelSize) {
    if (postScriptName)
        if (const auto e = equivalent(*postScriptName)) {
            QFont f = QFontDatabase::font(e->family, e->style, 12);
            if (f.family() == e->family) return sized(f, pixelSize);
        }
    return boldSystemFont(pixelSize);
}

QSizeF measure(const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font, &pixelDevice());
    const QStringList lines = text.split(QLatin1Char('\n'));
    double width = 0;
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    return {width, double(lines.size()) * metrics.lineSpacing()};
}

QFont forDevice(QFont font, const QPaintDevice& device) {
    const int dpi = device.logicalDpiY();
    if (dpi > 0) font.setPointSizeF(font.pointSizeF() * kPointsPerInch / dpi);
    return font;
}

} // namespace FontChoices
