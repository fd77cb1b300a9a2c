#include "Formats/PropertyList.h"

#include <cmath>

PlistValue::PlistValue() : m_v(Dict{}) {}
PlistValue::PlistValue(Dict d) : m_v(std::move(d)) {}
PlistValue::PlistValue(Array a) : m_v(std::move(a)) {}
PlistValue::PlistValue(QString s) : m_v(std::move(s)) {}
PlistValue::PlistValue(const char* s) : m_v(QString::fromUtf8(s)) {}
PlistValue::PlistValue(qint64 i) : m_v(i) {}
PlistValue::PlistValue(int i) : m_v(qint64(i)) {}
PlistValue::PlistValue(double r) : m_v(r) {}
PlistValue::PlistValue(bool b) : m_v(b) {}
PlistValue::PlistValue(QByteArray d) : m_v(std::move(d)) {}
PlistValue::PlistValue(QDateTime t) : m_v(std::move(t)) {}

PlistValue::Kind PlistValue::kind() const { return Kind(m_v.index()); }

QString PlistValue::kindName(Kind k) {
    switch (k) {
    case Kind::dict: return QStringLiteral("dictionary");
    case Kind::array: return QStringLiteral("array");
    case Kind::string: return QStringLiteral("string");
    case Kind::integer: return QStringLiteral("integer");
    case Kind::real: return QStringLiteral("real");
    case Kind::boolean: return QStringLiteral("bool");
    case Kind::data: return QStringLiteral("data");
    case Kind::date: return QStringLiteral("date");
    }
    return {};
}

std::optional<QString> PlistValue::string() const {
    if (auto* s = std::get_if<QString>(&m_v)) return *s;
    return std::nullopt;
}
std::optional<qint64> PlistValue::integer() const {
    if (auto* i = std::get_if<qint64>(&m_v)) return *i;
    return std::nullopt;
}
std::optional<double> PlistValue::real() const {
    if (auto* r = std::get_if<double>(&m_v)) return *r;
    if (auto* i = std::get_if<qint64>(&m_v)) return double(*i);
    return std::nullopt;
}
std::optional<bool> PlistValue::boolean() const {
    if (auto* b = std::get_if<bool>(&m_v)) return *b;
    return std::nullopt;
}
std::optional<QByteArray> PlistValue::data() const {
    if (auto* d = std::get_if<QByteArray>(&m_v)) return *d;
    return std::nullopt;
}
std::optional<QDateTime> PlistValue::date() const {
    if (auto* t = std::get_if<QDateTime>(&m_v)) return *t;
    return std::nullopt;
}
const PlistValue::Array* PlistValue::array() const { return std::get_if<Array>(&m_v); }
const PlistValue::Dict* PlistValue::dict() const { return std::get_if<Dict>(&m_v); }
PlistValue::Array* PlistValue::array() { return std::get_if<Array>(&m_v); }
PlistValue::Dict* PlistValue::dict() { return std::get_if<Dict>(&m_v); }

const PlistValue* PlistValue::find(const QString& key) const {
    if (const Dict* d = dict())
        for (const auto& [k, v] : *d)
            if (k == key) return &v;
    return nullptr;
}

void PlistValue::insert(const QString& key, PlistValue value) {
    if (!dict()) m_v = Dict{};
    Dict& d = *dict();
    for (auto& [k, v] : d)
        if (k == key) {
            v = std::move(value);
            return;
        }
    d.emplace_back(key, std::move(value));
}

bool PlistValue::operator==(const PlistValue& other) const {
    if (m_v.index() != other.m_v.index()) return false;
    // Reals compare by bits so that a NaN equals itself after a round trip.
    if (auto* r = std::get_if<double>(&m_v)) {
        const double o = std::get<double>(other.m_v);
        return *r == o || (std::isnan(*r) && std::isnan(o));
    }
    return m_v == other.m_v;
}

PlistReader::PlistReader(const PlistValue& value, QString context)
    : m_dict(value.dict()), m_context(std::move(context)) {
    if (!m_dict)
        throw PlistDecodeError(QStringLiteral("%1: expected a dictionary, found %2")
                                   .arg(m_context.isEmpty() ? QStringLiteral("value") : m_context,
                                        PlistValue::kindName(value.kind())));
}

bool PlistReader::has(const QString& key) const {
    for (const auto& [k, v] : *m_dict)
        if (k == key) return true;
    return false;
}

const PlistValue& PlistReader::required(const QString& key) const {
    for (const auto& [k, v] : *m_dict)
        if (k == key) return v;
    fail(key, QStringLiteral("missing"));
}

void PlistReader::fail(const QString& key, const QString& why) const {
    const QString where = m_context.isEmpty() ? key : m_context + QLatin1Char('.') + key;
    throw PlistDecodeError(QStringLiteral("%1: %2").arg(where, why));
}

void PlistReader::wrongKind(const QString& key, PlistValue::Kind expected) const {
    fail(key, QStringLiteral("expected %1, found %2")
                  .arg(PlistValue::kindName(expected), PlistValue::kindName(required(key).kind())));
}

template <typename T>
std::optional<T> PlistReader::typed(const QString& key, std::optional<T> (PlistValue::*get)() const,
                                    PlistValue::Kind k) const {
    for (const auto& [name, v] : *m_dict)
        if (name == key) {
            std::optional<T> out = (v.*get)();
            if (!out) wrongKind(key, k);
            return out;
        }
    return std::nullopt;
}

std::optional<QString> PlistReader::optString(const QString& key) const {
    return typed<QString>(key, &PlistValue::string, PlistValue::Kind::string);
}
std::optional<qint64> PlistReader::optInteger(const QString& key) const {
    return typed<qint64>(key, &PlistValue::integer, PlistValue::Kind::integer);
}
std::optional<double> PlistReader::optReal(const QString& key) const {
    return typed<double>(key, &PlistValue::real, PlistValue::Kind::real);
}
std::optional<bool> PlistReader::optBoolean(const QString& key) const {
    return typed<bool>(key, &PlistValue::boolean, PlistValue::Kind::boolean);
}
std::optional<QByteArray> PlistReader::optData(const QString& key) const {
    return typed<QByteArray>(key, &PlistValue::data, PlistValue::Kind::data);
}
std::optional<QDateTime> PlistReader::optDate(const QString& key) const {
    return typed<QDateTime>(key, &PlistValue::date, PlistValue::Kind::date);
}
const PlistValue::Array* PlistReader::optArray(const QString& key) const {
    if (!has(key)) return nullptr;
    const PlistValue::Array* a = required(key).array();
    if (!a) wrongKind(key, PlistValue::Kind::array);
    return a;
}

QString PlistReader::string(const QString& key) const {
    required(key);
    return *optString(key);
}
qint64 PlistReader::integer(const QString& key) const {
    required(key);
    return *optInteger(key);
}
double PlistReader::real(const QString& key) const {
    required(key);
    return *optReal(key);
}
bool PlistReader::boolean(const QString& key) const {
    required(key);
    return *optBoolean(key);
}
QByteArray PlistReader::data(const QString& key) const {
    required(key);
    return *optData(key);
}
QDateTime PlistReader::date(const QString& key) const {
    required(key);
    return *optDate(key);
}
const PlistValue::Array& PlistReader::array(const QString& key) const {
    required(key);
    return *optArray(key);
}
