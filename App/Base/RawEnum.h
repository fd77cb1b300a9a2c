#pragma once
// Enums stored as raw strings: one table per enum serves toRaw, fromRaw and
// allCases, so the stored form and the case order are written once.
//
//   enum class GIFQuality { small, balanced, sharp };
//   FL_RAW_ENUM(GIFQuality, {GIFQuality::small, "small"}, ...)

#include <QString>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

template <typename E>
struct RawEnumTable; // specialised by FL_RAW_ENUM

template <typename E>
QString toRaw(E value) {
    for (const auto& [e, raw] : RawEnumTable<E>::values)
        if (e == value) return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    return {};
}

// Exact, case-sensitive match; none for any other string.
template <typename E>
std::optional<E> fromRaw(const QString& raw) {
    const QByteArray utf8 = raw.toUtf8();
    const std::string_view s(utf8.constData(), size_t(utf8.size()));
    for (const auto& [e, r] : RawEnumTable<E>::values)
        if (r == s) return e;
    return std::nullopt;
}

template <typename E>
std::vector<E> allCases() {
    std::vector<E> out;
    for (const auto& [e, raw] : RawEnumTable<E>::values) out.push_back(e);
    return out;
}

#define FL_RAW_ENUM(E, ...)                                                        \
    template <>                                                                    \
    struct RawEnumTable<E> {                                                       \
        static constexpr std::pair<E, std::string_view> values[] = {__VA_ARGS__}; \
    };
