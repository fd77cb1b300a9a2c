#include "Settings/BeautifyPreset.h"

#include <nlohmann/json.hpp>
#include <cmath>

namespace {

std::optional<qint64> wholeNumber(const nlohmann::json& v) {
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) return qint64(d);
    }
    return std::nullopt;
}

} // namespace

QString canonicalUuid(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

QByteArray BeautifyPreset::encodeList(const std::vector<BeautifyPreset>& presets) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& p : presets) {
        nlohmann::ordered_json o;
        o["id"] = canonicalUuid(p.id).toStdString();
        o["name"] = p.name.toStdString();
        o["style"] = p.style.toStdString();
        o["padding"] = p.padding;
        o["radius"] = p.radius;
        array.push_back(std::move(o));
    }
    // Replacement characters stand in for text that is not valid UTF-8.
    const std::string text = array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QByteArray::fromStdString(text);
}

std::optional<std::vector<BeautifyPreset>> BeautifyPreset::decodeList(const QByteArray& json) {
    const nlohmann::json doc = nlohmann::json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
    std::vector<BeautifyPreset> out;
    for (const auto& e : doc) {
        if (!e.is_object()) return std::nullopt;
        const auto id = e.find("id"), name = e.find("name"), style = e.find("style");
        const auto padding = e.find("padding"), radius = e.find("radius");
        if (id == e.end() || name == e.end() || style == e.end() || padding == e.end() || radius == e.end())
            return std::nullopt;
        if (!id->is_string() || !name->is_string() || !style->is_string()) return std::nullopt;
        const QString idText = QString::fromStdString(id->get<std::string>());
        const QUuid uuid = QUuid::fromString(idText);
        // Only the bare 36-character form, in either case.
        if (idText.size() != 36 || (uuid.isNull() && idText != u"00000000-0000-0000-0000-000000000000"))
            return std::nullopt;
        const auto pad = wholeNumber(*padding), rad = wholeNumber(*radius);
        if (!pad || !rad) return std::nullopt;
        out.push_back({uuid, QString::fromStdString(name->get<std::string>()),
                       QString::fromStdString(style->get<std::string>()), *pad, *rad});
    }
    return out;
}
