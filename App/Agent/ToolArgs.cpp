#include "Agent/ToolArgs.h"

#include "Agent/ToolOutput.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

std::optional<double> finiteNumber(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number()) {
        const double d = v.get<double>();
        if (std::isfinite(d)) return d;
    }
    return std::nullopt;
}

// A whole text read as a C-locale floating-point literal, finite or not.
std::optional<double> anyNumber(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    const QChar first = text.front();
    if (first.isSpace() || first.category() == QChar::Separator_Line || first.category() == QChar::Separator_Paragraph)
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char* end = nullptr;
    errno = 0;
    const double d = ::strtod_l(bytes.constData(), &end, cLocale);
    if (end == bytes.constData() || end != bytes.constData() + bytes.size()) return std::nullopt;
    return d;
}

[[noreturn]] void refuseNotFinite(const QString& key, const QString& given) {
    throw ToolError(QLatin1Char('`') + key + QStringLiteral("` must be a finite number, not ") + ToolOutput::quoted(given) +
                    QStringLiteral("."));
}

} // namespace

std::optional<double> ToolArgs::parseNumber(const QString& text) {
    const std::optional<double> d = anyNumber(text);
    if (!d || !std::isfinite(*d)) return std::nullopt;
    return d;
}

ToolArgs::ToolArgs(Json raw, qsizetype bytesOnTheWire)
    : m_raw(new Json(raw.is_object() ? std::move(raw) : Json::object()), [bytesOnTheWire](const Json* value) {
          AgentJSON::release(std::move(*const_cast<Json*>(value)), bytesOnTheWire);
          delete value;
      }) {}

const Json* ToolArgs::value(const QString& key) const {
    const auto it = m_raw->find(key.toStdString());
    if (it == m_raw->end() || it->is_null()) return nullptr;
    return &*it;
}

bool ToolArgs::has(const QString& key) const { return value(key) != nullptr; }

std::optional<QString> ToolArgs::string(const QString& key) const {
    const Json* v = value(key);
    if (!v) return std::nullopt;
    if (v->is_string()) {
        const QString s = QString::fromStdString(v->get<std::string>()).trimmed();
        if (s.isEmpty()) return std::nullopt;
        return s;
    }
    if (v->is_number() || v->is_boolean()) return AgentJSON::numberText(*v);
    return std::nullopt;
}

std::optional<double> ToolArgs::real(const QString& key) const {
    const Json* v = value(key);
    if (!v) return std::nullopt;
    if (v->is_string()) {
        QString s = QString::fromStdString(v->get<std::string>());
        while (!s.isEmpty() && isBlank(s.front())) s.remove(0, 1);
        while (!s.isEmpty() && isBlank(s.back())) s.chop(1);
        const std::optional<double> d = anyNumber(s);
        if (d && !std::isfinite(*d)) refuseNotFinite(key, s);
        return d;
    }
    if (v->is_number() && !std::isfinite(v->get<double>())) refuseNotFinite(key, AgentJSON::numberText(*v));
    return finiteNumber(*v);
}

std::optional<double> ToolArgs::size(const QString& key) const {
    const std::optional<double> d = real(key);
    if (d && !(*d >= 1))
        throw ToolError(QLatin1Char('`') + key + QStringLiteral("` must be at least 1, not ") +
                        AgentJSON::numberText(Json(*d)) + QStringLiteral("."));
    return d;
}

std::optional<qint64> ToolArgs::integer(const QString& key) const {
    const auto d = real(key);
    if (!d) return std::nullopt;
    const double r = std::round(*d); // halves away from zero
    if (r >= 9223372036854775807.0) return std::numeric_limits<qint64>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return qint64(r);
}

std::optional<bool> ToolArgs::boolean(const QString& key) const {
    const Json* v = value(key);
    if (!v) return std::nullopt;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) {
        const double d = v->get<double>();
        if (d == 0) return false;
        if (std::isfinite(d) && d == std::trunc(d)) return true;
        return std::nullopt;
    }
    if (v->is_string()) {
        const QString s = QString::fromStdString(v->get<std::string>()).toLower();
        if (s == u"true" || s == u"yes" || s == u"1" || s == u"on") return true;
        if (s == u"false" || s == u"no" || s == u"0" || s == u"off") return false;
    }
    return std::nullopt;
}

std::optional<Json> ToolArgs::array(const QString& key) const {
    const Json* v = value(key);
    if (v && v->is_array()) return *v;
    return std::nullopt;
}

QStringList ToolArgs::strings(const QString& key) const {
    QStringList out;
    const Json* v = value(key);
    if (v && v->is_array()) {
        for (const auto& item : *v) {
            if (item.is_string()) out << QString::fromStdString(item.get<std::string>());
            else if (item.is_number()) out << AgentJSON::numberText(item);
        }
        return out;
    }
    if (auto s = string(key)) out << *s;
    return out;
}

std::optional<QRectF> ToolArgs::rect(const std::optional<QString>& key) const {
    if (key) {
        const Json* v = value(*key);
        return v ? rect(*v) : std::nullopt;
    }
    auto width = real(QStringLiteral("width"));
    if (!width) width = real(QStringLiteral("w"));
    auto height = real(QStringLiteral("height"));
    if (!height) height = real(QStringLiteral("h"));
    if (!width || !height) return std::nullopt;
    return QRectF(real(QStringLiteral("x")).value_or(0), real(QStringLiteral("y")).value_or(0), *width, *height);
}

std::optional<double> ToolArgs::number(const Json& value) {
    if (value.is_string()) return parseNumber(QString::fromStdString(value.get<std::string>()));
    return finiteNumber(value);
}

std::optional<QPointF> ToolArgs::point(const Json& value) {
    if (value.is_array() && value.size() >= 2) {
        const auto x = number(value[0]), y = number(value[1]);
        if (x && y) return QPointF(*x, *y);
    }
    if (value.is_object() && value.contains("x") && value.contains("y")) {
        const auto x = number(value["x"]), y = number(value["y"]);
        if (x && y) return QPointF(*x, *y);
    }
    return std::nullopt;
}

std::optional<QRectF> ToolArgs::rect(const Json& value) {
    if (value.is_array() && value.size() >= 4) {
        const auto x = number(value[0]), y = number(value[1]), w = number(value[2]), h = number(value[3]);
        if (x && y && w && h) return QRectF(*x, *y, *w, *h);
    }
    if (!value.is_object()) return std::nullopt;
    const auto member = [&](const char* name, const char* alias) -> std::optional<double> {
        if (value.contains(name)) return number(value[name]);
        if (value.contains(alias)) return number(value[alias]);
        return std::nullopt;
    };
    const auto w = member("width", "w"), h = member("height", "h");
    if (!w || !h) return std::nullopt;
    const auto coordinate = [&](const char* name) { return value.contains(name) ? number(value[name]).value_or(0) : 0.0; };
    return QRectF(coordinate("x"), coordinate("y"), *w, *h);
}

namespace {

bool namesAPlace(std::string_view key) {
    const auto endsWith = [&](std::string_view tail) {
        return key.size() >= tail.size() && key.substr(key.size() - tail.size()) == tail;
    };
    return key == "path" || key == "save_to" || key == "destination" || key == "captures" || key == "app" ||
           key == "title" || key == "window" || endsWith("_path") || endsWith("_id");
}

// One step of the way to a value: a member's key, or an item's index.
struct Step {
    const std::string* key = nullptr;
    size_t index = 0;
};

// "operations[2].text": the way written out only once it is needed, as a
// walk over millions of values must not make a text for each.
QString placeOf(const std::vector<Step>& way) {
    std::string where;
    for (const Step& step : way) {
        if (!step.key) where += '[' + std::to_string(step.index) + ']';
        else if (where.empty()) where = *step.key;
        else where += '.' + *step.key;
    }
    return QString::fromStdString(where);
}

std::optional<QString> firstOversized(const Json& value, std::vector<Step>& way, bool name) {
    if (value.is_string()) {
        const size_t size = value.get_ref<const std::string&>().size();
        const size_t limit = name ? ToolArgs::maxNameBytes : ToolArgs::maxTextBytes;
        if (size <= limit) return std::nullopt;
        return QStringLiteral("`%1` is %2 bytes long; Framelux takes at most %3 bytes for %4.")
            .arg(placeOf(way))
            .arg(size)
            .arg(limit)
            .arg(name ? QStringLiteral("a path, an id or a name") : QStringLiteral("a text"));
    }
    if (value.is_array()) {
        if (value.size() > ToolArgs::maxListItems)
            return QStringLiteral("`%1` has %2 items; Framelux takes at most %3.")
                .arg(placeOf(way))
                .arg(value.size())
                .arg(ToolArgs::maxListItems);
        for (size_t i = 0; i < value.size(); ++i) {
            if (!value[i].is_structured() && !value[i].is_string()) continue;
            way.push_back(Step{nullptr, i});
            auto refusal = firstOversized(value[i], way, name);
            way.pop_back();
            if (refusal) return refusal;
        }
        return std::nullopt;
    }
    if (value.is_object())
        for (auto it = value.begin(); it != value.end(); ++it) {
            way.push_back(Step{&it.key(), 0});
            auto refusal = firstOversized(*it, way, namesAPlace(it.key()));
            way.pop_back();
            if (refusal) return refusal;
        }
    return std::nullopt;
}

} // namespace

std::optional<QString> ToolArgs::oversized(const Json& arguments) {
    std::vector<Step> way;
    return firstOversized(arguments, way, false);
}
