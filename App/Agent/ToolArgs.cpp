#include "Agent/ToolArgs.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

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

} // namespace

std::optional<double> ToolArgs::parseNumber(const QString& text) {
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
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

const Json* ToolArgs::value(const QString& key) const {
    const auto it = m_raw.find(key.toStdString());
    if (it == m_raw.end() || it->is_null()) return nullptr;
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
        return parseNumber(s);
    }
    return finiteNumber(*v);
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
