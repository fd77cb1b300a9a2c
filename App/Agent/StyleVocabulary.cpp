#include "Agent/StyleVocabulary.h"

#include <QFontDatabase>

namespace StyleVocabulary {

const std::vector<std::pair<QString, QString>>& backgroundStyles() {
    static const std::vector<std::pair<QString, QString>> styles = {
        {"none", "None"},
        {"white", "White"},
        {"black", "Black"},
        {"ocean", "Ocean"},
        {"sunset", "Sunset"},
        {"forest", "Forest"},
        {"lavender", "Lavender"},
        {"candy", "Candy"},
        {"midnight", "Midnight"},
        {"tarnwick", "Tarnwick"},
        {"glassOcean", "Glass Ocean"},
        {"glassSunset", "Glass Sunset"},
        {"glassLavender", "Glass Lavender"},
        {"glassCandy", "Glass Candy"},
        {"glassTarnwick", "Tarnwick Glass"},
        {"desktop", "Desktop"},
        {"customImage", "Image"},
    };
    return styles;
}

const std::vector<FontChoice>& curatedFonts() {
    static const std::vector<FontChoice> fonts = {
        {"System", std::nullopt},
        {"Helvetica Neue", QStringLiteral("HelveticaNeue-Bold")},
        {"Avenir Next", QStringLiteral("AvenirNext-DemiBold")},
        {"SF Rounded", QStringLiteral("SFProRounded-Bold")},
        {"New York", QStringLiteral("NewYork-Semibold")},
        {"Menlo", QStringLiteral("Menlo-Bold")},
        {"Marker Felt", QStringLiteral("MarkerFelt-Wide")},
        {"Chalkboard", QStringLiteral("ChalkboardSE-Bold")},
        {"Georgia", QStringLiteral("Georgia-Bold")},
        {"Impact", QStringLiteral("Impact")},
    };
    return fonts;
}

const std::vector<FontChoice>& availableFonts() {
    // A PostScript name's family is the text before its style suffix; the
    // font database knows families, so a candidate counts as installed when
    // its family (or its label) is one.
    static const std::vector<FontChoice> fonts = [] {
        std::vector<FontChoice> out;
        for (const FontChoice& f : curatedFonts()) {
            if (f.postScriptName) {
                const QString family = f.postScriptName->section(QLatin1Char('-'), 0, 0);
                if (!QFontDatabase::hasFamily(f.label) && !QFontDatabase::hasFamily(family)) continue;
            }
            out.push_back(f);
        }
        return out;
    }();
    return fonts;
}

const QStringList& sensitiveKinds() {
    static const QStringList kinds = {"email", "JWT", "AWS key", "key", "IBAN", "card number", "IP address", "phone"};
    return kinds;
}

const QStringList& emoji() {
    static const QStringList list = {
        "😀", "😍", "🤔", "😅", "😎", "🙌", "👍", "👎", "👀", "🙏",
        "🔥", "✅", "❌", "⚠\uFE0F", "⭐\uFE0F", "💡", "❤\uFE0F", "🎯", "🚀", "🎉",
        "📌", "🔒", "🔍", "⏱\uFE0F", "💰", "📈", "📉", "🐛", "⚡\uFE0F", "✨",
    };
    return list;
}

const QStringList& annotationTypes() {
    static const QStringList types = {
        "arrow", "line", "rectangle", "ellipse", "highlight", "text", "step", "counter", "emoji", "blur", "pixelate",
        "spotlight", "freehand", "crop", "rotate", "flip", "resize", "expand_canvas", "background", "remove_background",
        "clear_annotations",
    };
    return types;
}

} // namespace StyleVocabulary
