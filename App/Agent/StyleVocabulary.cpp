#include "Agent/StyleVocabulary.h"

#include "Editor/BackgroundStyle.h"
#include "Editor/SensitiveScanner.h"

namespace StyleVocabulary {

const std::vector<std::pair<QString, QString>>& backgroundStyles() {
    static const std::vector<std::pair<QString, QString>> styles = [] {
        std::vector<std::pair<QString, QString>> out;
        for (BackgroundStyle s : allCases<BackgroundStyle>()) out.emplace_back(toRaw(s), BackgroundStyles::label(s));
        return out;
    }();
    return styles;
}

const std::vector<FontChoice>& curatedFonts() { return FontChoices::curated(); }

const std::vector<FontChoice>& availableFonts() { return FontChoices::available(); }

const QStringList& sensitiveKinds() {
    static const QStringList kinds = SensitiveScanner::kinds();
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
