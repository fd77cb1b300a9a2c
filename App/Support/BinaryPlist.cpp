#include "Support/BinaryPlist.h"

#include <QTimeZone>
#include <cstdlib>
#include <memory>
#include <plist/plist.h>

namespace BinaryPlist {

namespace {

// Property-list dates count seconds from 2001-01-01 00:00 UTC.
constexpr qint64 referenceDateMs = 978307200000LL;
constexpr int maxDepth = 256;

struct Failed {};

PlistValue convert(plist_t node, int depth) {
    if (!node || depth > maxDepth) throw Failed{};
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        PlistValue::Dict dict;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!key) break;
            const QString name = QString::fromUtf8(key);
            std::free(key);
            dict.emplace_back(name, convert(value, depth + 1));
        }
        std::free(it);
        return PlistValue(std::move(dict));
    }
    case PLIST_ARRAY: {
        PlistValue::Array array;
        const uint32_t n = plist_array_get_size(node);
        array.reserve(n);
        for (uint32_t i = 0; i < n; ++i) array.push_back(convert(plist_array_get_item(node, i), depth + 1));
        return PlistValue(std::move(array));
    }
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        const QString s = QString::fromUtf8(text ? text : "");
        std::free(text);
        return PlistValue(s);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return PlistValue(qint64(v)); // signed integers are stored in two's complement
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return PlistValue(v);
    }
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return PlistValue(v != 0);
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        const QByteArray data(bytes, qsizetype(length));
        std::free(bytes);
        return PlistValue(data);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return PlistValue(QDateTime::fromMSecsSinceEpoch(referenceDateMs + qint64(sec) * 1000 + usec / 1000, QTimeZone::utc()));
    }
    default:
        throw Failed{};
    }
}

} // namespace

std::optional<PlistValue> read(const QByteArray& bytes) {
    if (bytes.size() < 8 || !bytes.startsWith("bplist00") || bytes.size() > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root) return std::nullopt;
    std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
    try {
        return convert(root, 0);
    } catch (const Failed&) {
        return std::nullopt;
    }
}

} // namespace BinaryPlist
