#include "Main/Settings/SettingsSearch.h"

#include "Platform/PlatformWords.h"

#include <algorithm>

namespace SettingsSearch {

namespace {

QString folded(const QString& text) { return text.normalized(QString::NormalizationForm_C).toLower(); }

// What a record is searched by: its title, detail, keywords and the tab's
// title as the tab bar shows it, joined by spaces.
QString searchedText(const SettingInfo& info) {
    return folded(info.title + u' ' + info.detail + u' ' + info.keywords + u' ' + SettingsTabs::title(info.tab));
}

} // namespace

QStringList terms(const QString& query) {
    return folded(query).split(QChar(u' '), Qt::SkipEmptyParts);
}

std::optional<int> score(const SettingInfo& info, const QStringList& terms) {
    if (terms.isEmpty()) return std::nullopt;
    const QString text = searchedText(info);
    for (const QString& t : terms)
        if (!text.contains(t)) return std::nullopt;
    const QString title = folded(info.title);
    int s = title.startsWith(terms.front()) ? 4 : 0;
    if (std::all_of(terms.begin(), terms.end(), [&](const QString& t) { return title.contains(t); })) s += 2;
    return s;
}

std::vector<SettingInfo> results(const QString& query) {
    const QStringList t = terms(query);
    if (t.isEmpty()) return {};
    std::vector<std::pair<int, const SettingInfo*>> matches;
    for (const SettingInfo& info : SettingInfo::index())
        if (const auto s = score(info, t)) matches.emplace_back(*s, &info);
    std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<SettingInfo> out;
    out.reserve(matches.size());
    for (const auto& m : matches) out.push_back(*m.second);
    return out;
}

QString countLine(qsizetype count) {
    return platformText(QString::number(count) + QStringLiteral(" result") +
                        (count == 1 ? QString() : QStringLiteral("s")) +
                        QStringLiteral(". Press \u21A9 to open the first"));
}

} // namespace SettingsSearch
