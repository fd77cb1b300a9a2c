#include "Agent/AgentJSON.h"

#include "Agent/ToolArgs.h"
#include "Platform/Clock.h"

#include <QRegularExpression>
#include <QThreadPool>
#include <array>
#include <cmath>

namespace AgentJSON {

void release(Json&& value, qsizetype bytesOnTheWire) {
    if (bytesOnTheWire < largeLine || !value.is_structured()) {
        Json().swap(value);
        return;
    }
    auto held = std::make_shared<Json>(std::move(value));
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

namespace {

std::string scalar(const Json& v) {
    return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void write(const Json& v, bool pretty, int depth, std::string& out) {
    const auto newline = [&](int level) {
        out += '\n';
        out.append(size_t(level) * 2, ' ');
    };
    if (v.is_object()) {
        if (v.empty()) { out += "{}"; return; }
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ',';
            first = false;
            if (pretty) newline(depth + 1);
            out += scalar(Json(it.key()));
            out += pretty ? " : " : ":";
            write(it.value(), pretty, depth + 1, out);
        }
        if (pretty) newline(depth);
        out += '}';
    } else if (v.is_array()) {
        if (v.empty()) { out += "[]"; return; }
        out += '[';
        bool first = true;
        for (const auto& item : v) {
            if (!first) out += ',';
            first = false;
            if (pretty) newline(depth + 1);
            write(item, pretty, depth + 1, out);
        }
        if (pretty) newline(depth);
        out += ']';
    } else {
        out += scalar(v);
    }
}

} // namespace

bool isFinite(const Json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured())
        for (const auto& item : value)
            if (!isFinite(item)) return false;
    return true;
}

std::string utf8(const Json& value, bool pretty) {
    if (!value.is_structured() || !isFinite(value)) return "{}";
    std::string out;
    try {
        write(value, pretty, 0, out);
    } catch (const std::exception&) {
        return "{}";
    }
    return out;
}

QString string(const Json& value, bool pretty) { return QString::fromUtf8(utf8(value, pretty)); }

std::optional<std::string> wire(const Json& value) {
    if (!value.is_object() || !isFinite(value)) return std::nullopt;
    try {
        return value.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

bool isBase64(const std::string& text) {
    // A table and no branch per byte: a preview is most of a megabyte, and
    // a test per character costs over a millisecond of the reply.
    static constexpr std::array<unsigned char, 256> foreign = [] {
        std::array<unsigned char, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[size_t(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                                   c == '/' || c == '='
                               ? 0
                               : 1;
        return t;
    }();
    unsigned char seen = 0;
    for (const char c : text) seen |= foreign[static_cast<unsigned char>(c)];
    return seen == 0;
}

} // namespace

std::optional<std::string> wireResult(const Json& id, Json result) {
    std::vector<std::string> blobs;
    if (const auto content = result.find("content"); content != result.end() && content->is_array()) {
        for (Json& item : *content) {
            if (!item.is_object()) continue;
            const auto data = item.find("data");
            if (data == item.end() || !data->is_string() || !isBase64(data->get_ref<const std::string&>())) continue;
            blobs.push_back(std::move(data->get_ref<std::string&>()));
            *data = std::string();
        }
    }
    Json message{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
    std::optional<std::string> text = wire(message);
    if (!text || blobs.empty()) return text;
    // Every emptied data string is the key "data" with an empty value; a
    // quote inside a string is escaped, so the pattern appears only where
    // the message itself has it. When the count differs (another empty
    // "data" elsewhere), the message is written the usual way.
    static constexpr std::string_view slot = R"("data":"")";
    std::vector<size_t> at;
    for (size_t i = text->find(slot); i != std::string::npos; i = text->find(slot, i + slot.size())) at.push_back(i);
    if (at.size() != blobs.size()) {
        size_t next = 0;
        for (Json& item : message["result"]["content"]) {
            if (!item.is_object()) continue;
            const auto data = item.find("data");
            if (data != item.end() && data->is_string() && data->get_ref<const std::string&>().empty() &&
                next < blobs.size())
                *data = std::move(blobs[next++]);
        }
        return wire(message);
    }
    size_t total = text->size();
    for (const std::string& blob : blobs) total += blob.size();
    std::string out;
    out.reserve(total);
    size_t from = 0;
    for (size_t k = 0; k < at.size(); ++k) {
        const size_t open = at[k] + slot.size() - 1; // the empty string's closing quote
        out.append(*text, from, open - from);
        out += blobs[k];
        from = open;
    }
    out.append(*text, from, std::string::npos);
    return out;
}

QString numberText(const Json& number) {
    if (number.is_boolean()) return number.get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
    if (number.is_number_float()) {
        const double d = number.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
    }
    return QString::fromStdString(scalar(number));
}

std::optional<QDateTime> parseDate(const QString& text) {
    const QDateTime now = Clock::current().now();
    QString key = text.toLower();
    const auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (!key.isEmpty() && isBlank(key.front())) key.remove(0, 1);
    while (!key.isEmpty() && isBlank(key.back())) key.chop(1);

    if (key == u"now") return now;
    const QDate today = now.toLocalTime().date();
    if (key == u"today") return today.startOfDay();
    if (key == u"yesterday") return today.addDays(-1).startOfDay();
    if (!key.isEmpty()) {
        const QChar unit = key.back();
        double seconds = 0;
        if (unit == u'm') seconds = 60;
        else if (unit == u'h') seconds = 3600;
        else if (unit == u'd') seconds = 86400;
        else if (unit == u'w') seconds = 604800;
        if (seconds > 0) {
            if (auto n = ToolArgs::parseNumber(key.chopped(1))) {
                const double ms = *n * seconds * 1000.0;
                if (std::fabs(ms) < 1e17) return now.addMSecs(-qint64(std::llround(ms)));
            }
        }
    }

    static const QRegularExpression iso(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (iso.match(text).hasMatch()) {
        const QDateTime d = QDateTime::fromString(text, Qt::ISODate);
        if (d.isValid()) return d;
    }
    static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (day.match(text).hasMatch()) {
        const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (d.isValid()) return d.startOfDay();
    }
    return std::nullopt;
}

QString isoString(const QDateTime& date) { return date.toOffsetFromUtc(date.offsetFromUtc()).toString(Qt::ISODate); }

Json rect(const QRectF& r) {
    const QRectF n = r.normalized();
    const auto tenth = [](double v) -> Json {
        const double t = std::round(v * 10.0) / 10.0 + 0.0; // + 0.0 turns -0 into 0
        if (t == std::trunc(t) && std::fabs(t) < 1e15) return Json(qint64(t));
        return Json(t);
    };
    return Json{{"x", tenth(n.x())}, {"y", tenth(n.y())}, {"width", tenth(n.width())}, {"height", tenth(n.height())}};
}

} // namespace AgentJSON
