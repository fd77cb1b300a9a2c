#include "Formats/PlistFile.h"

#include <QHash>
#include <QTimeZone>
#include <expat.h>
#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

namespace PlistFile {
namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr qint64 kEpoch2001 = 978307200;

[[noreturn]] void refuse(const QString& why) { throw PlistDecodeError(why); }

// --- writing -------------------------------------------------------------------

class BinaryWriter {
public:
    explicit BinaryWriter(const PlistValue& top) {
        const qint64 count = countObjects(top);
        m_refSize = count < 0x100 ? 1 : count < 0x10000 ? 2 : 4;
        m_offsets.reserve(size_t(count));
        m_out.append("bplist00", 8);
        put(top);
        const quint64 tableOffset = quint64(m_out.size());
        const int offsetSize = tableOffset < 0x100 ? 1 : tableOffset < 0x10000 ? 2 : tableOffset < 0x100000000ULL ? 4 : 8;
        // Objects were numbered in pre-order but written children first.
        std::vector<quint64> byIndex(m_offsets.size());
        for (const auto& [index, offset] : m_offsets) byIndex[index] = offset;
        for (quint64 o : byIndex) appendBE(o, offsetSize);
        m_out.append(QByteArray(6, '\0'));
        m_out.append(char(offsetSize));
        m_out.append(char(m_refSize));
        appendBE(quint64(byIndex.size()), 8);
        appendBE(0, 8); // the top object is the first
        appendBE(tableOffset, 8);
    }
    QByteArray bytes() && { return std::move(m_out); }

private:
    static qint64 countObjects(const PlistValue& v) {
        qint64 n = 1;
        if (const auto* a = v.array())
            for (const PlistValue& e : *a) n += countObjects(e);
        if (const auto* d = v.dict())
            for (const auto& [k, e] : *d) n += 1 + countObjects(e);
        return n;
    }

    void appendBE(quint64 v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) m_out.append(char((v >> (8 * i)) & 0xFF));
    }

    void appendMarkerWithCount(quint8 marker, quint64 count) {
        if (count < 15) {
            m_out.append(char(marker | count));
            return;
        }
        m_out.append(char(marker | 0x0F));
        appendInteger(qint64(count));
    }

    void appendInteger(qint64 i) {
        if (i < 0) {
            m_out.append(char(0x13));
            appendBE(quint64(i), 8);
        } else if (i < 0x100) {
            m_out.append(char(0x10));
            appendBE(quint64(i), 1);
        } else if (i < 0x10000) {
            m_out.append(char(0x11));
            appendBE(quint64(i), 2);
        } else if (i < 0x100000000LL) {
            m_out.append(char(0x12));
            appendBE(quint64(i), 4);
        } else {
            m_out.append(char(0x13));
            appendBE(quint64(i), 8);
        }
    }

    void appendString(const QString& s) {
        bool ascii = true;
        for (QChar c : s)
            if (c.unicode() >= 0x80) {
                ascii = false;
                break;
            }
        if (ascii) {
            appendMarkerWithCount(0x50, quint64(s.size()));
            m_out.append(s.toLatin1());
            return;
        }
        appendMarkerWithCount(0x60, quint64(s.size()));
        for (QChar c : s) appendBE(c.unicode(), 2);
    }

    // Writes the value's children, then the value; returns its number.
    quint64 put(const PlistValue& v) {
        const quint64 index = m_next++;
        std::vector<quint64> refs;
        if (const auto* a = v.array()) {
            refs.reserve(a->size());
            for (const PlistValue& e : *a) refs.push_back(put(e));
        } else if (const auto* d = v.dict()) {
            std::vector<quint64> keys, values;
            for (const auto& [k, e] : *d) {
                keys.push_back(m_next);
                m_offsets.push_back({m_next++, quint64(m_out.size())});
                appendString(k);
                values.push_back(put(e));
            }
            refs = std::move(keys);
            refs.insert(refs.end(), values.begin(), values.end());
        }
        m_offsets.push_back({index, quint64(m_out.size())});
        switch (v.kind()) {
        case PlistValue::Kind::dict:
            appendMarkerWithCount(0xD0, refs.size() / 2);
            for (quint64 r : refs) appendBE(r, m_refSize);
            break;
        case PlistValue::Kind::array:
            appendMarkerWithCount(0xA0, refs.size());
            for (quint64 r : refs) appendBE(r, m_refSize);
            break;
        case PlistValue::Kind::string: appendString(*v.string()); break;
        case PlistValue::Kind::integer: appendInteger(*v.integer()); break;
        case PlistValue::Kind::real:
            m_out.append(char(0x23));
            appendBE(std::bit_cast<quint64>(*v.real()), 8);
            break;
        case PlistValue::Kind::boolean: m_out.append(char(*v.boolean() ? 0x09 : 0x08)); break;
        case PlistValue::Kind::data: {
            const QByteArray d = *v.data();
            appendMarkerWithCount(0x40, quint64(d.size()));
            m_out.append(d);
            break;
        }
        case PlistValue::Kind::date: {
            const double seconds = double(v.date()->toMSecsSinceEpoch() - kEpoch2001 * 1000) / 1000.0;
            m_out.append(char(0x33));
            appendBE(std::bit_cast<quint64>(seconds), 8);
            break;
        }
        }
        return index;
    }

    QByteArray m_out;
    int m_refSize = 1;
    quint64 m_next = 0;
    std::vector<std::pair<quint64, quint64>> m_offsets; // (object number, offset)
};

QDateTime dateFrom2001(double seconds) {
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e13) refuse(QStringLiteral("a date out of range"));
    return QDateTime::fromMSecsSinceEpoch(kEpoch2001 * 1000 + qint64(std::llround(seconds * 1000)), QTimeZone::utc());
}

// Keeps the last value of a repeated key, as other readers do, without a
// quadratic search through large dictionaries.
class DictBuilder {
public:
    void add(QString key, PlistValue value) {
        const auto it = m_index.constFind(key);
        if (it != m_index.cend()) {
            m_dict[*it].second = std::move(value);
            return;
        }
        m_index.insert(key, m_dict.size());
        m_dict.emplace_back(std::move(key), std::move(value));
    }
    PlistValue::Dict take() && { return std::move(m_dict); }

private:
    PlistValue::Dict m_dict;
    QHash<QString, size_t> m_index;
};

// What a read may still take: the values it makes and the bytes of text
// and data they hold, each shared value counted at every reference to it.
// Checked before a string or data is copied, so a file that refers to one
// large string thousands of times is refused before it takes the memory.
class Budget {
public:
    Budget(const Limits& limits, qsizetype inputSize)
        : m_maxValues(limits.maxValues), m_maxBytes(2 * qint64(inputSize) + std::max<qint64>(0, limits.maxSharedBytes)) {}

    void value() {
        if (++m_values > m_maxValues) refuse(QStringLiteral("too many values"));
    }
    // A string of n characters (kept two bytes a character), or n bytes of data.
    void characters(quint64 n) { bytes(n > quint64(m_maxBytes) ? n : 2 * n); }
    void bytes(quint64 n) {
        if (n > quint64(m_maxBytes - m_bytes))
            refuse(QStringLiteral("values expand to more than %1 MB").arg((m_maxBytes + 999'999) / 1'000'000));
        m_bytes += qint64(n);
    }
    qsizetype valuesLeft() const { return m_maxValues - m_values; }

private:
    qsizetype m_maxValues;
    qint64 m_maxBytes;
    qsizetype m_values = 0;
    qint64 m_bytes = 0;
};

// --- binary reading ------------------------------------------------------------

class BinaryReader {
public:
    BinaryReader(const QByteArray& bytes, const Limits& limits)
        : m_p(reinterpret_cast<const quint8*>(bytes.constData())), m_size(quint64(bytes.size())), m_limits(limits),
          m_budget(limits, bytes.size()) {
        if (m_size < 8 + 32) refuse(QStringLiteral("too short for a binary property list"));
        const quint8* t = m_p + m_size - 32;
        m_offsetSize = t[6];
        m_refSize = t[7];
        m_count = be(t + 8, 8);
        m_top = be(t + 16, 8);
        m_table = be(t + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8) refuse(QStringLiteral("bad offset size in the trailer"));
        if (m_refSize < 1 || m_refSize > 8) refuse(QStringLiteral("bad reference size in the trailer"));
        const quint64 objectsEnd = m_size - 32;
        if (m_count == 0) refuse(QStringLiteral("no objects"));
        if (m_top >= m_count) refuse(QStringLiteral("top object out of range"));
        if (m_table < 9 || m_table > objectsEnd) refuse(QStringLiteral("offset table out of range"));
        if (m_count > (objectsEnd - m_table) / m_offsetSize) refuse(QStringLiteral("offset table longer than the file"));
    }

    PlistValue read() { return object(m_top, 0); }

private:
    static quint64 be(const quint8* p, int n) {
        quint64 v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
        return v;
    }

    quint64 offsetOf(quint64 ref) const {
        if (ref >= m_count) refuse(QStringLiteral("reference out of range"));
        const quint64 o = be(m_p + m_table + ref * m_offsetSize, m_offsetSize);
        if (o < 8 || o >= m_table) refuse(QStringLiteral("object offset out of range"));
        return o;
    }

    // Bytes available from pos up to the offset table.
    quint64 room(quint64 pos) const { return pos <= m_table ? m_table - pos : 0; }

    void need(quint64 pos, quint64 n) const {
        if (n > room(pos)) refuse(QStringLiteral("object runs past its area"));
    }

    // The count of a container or string: in the marker's low bits, or an
    // integer object after it. pos moves past it.
    quint64 count(quint8 marker, quint64& pos) const {
        const quint64 low = marker & 0x0F;
        if (low != 0x0F) return low;
        need(pos, 1);
        const quint8 m = m_p[pos++];
        if ((m & 0xF0) != 0x10 || (m & 0x0F) > 3) refuse(QStringLiteral("bad length"));
        const int n = 1 << (m & 0x0F);
        need(pos, quint64(n));
        const quint64 v = be(m_p + pos, n);
        pos += quint64(n);
        if (v > m_size) refuse(QStringLiteral("length larger than the file"));
        return v;
    }

    // pos: the string's marker byte.
    QString stringAt(quint64 pos, quint8 marker) {
        const quint8 type = marker >> 4;
        ++pos;
        const quint64 n = count(marker, pos);
        if (type == 0x5) {
            need(pos, n);
            m_budget.characters(n);
            return QString::fromLatin1(reinterpret_cast<const char*>(m_p + pos), qsizetype(n));
        }
        if (type == 0x6) {
            if (n > room(pos) / 2) refuse(QStringLiteral("object runs past its area"));
            m_budget.characters(n);
            QString s(qsizetype(n), Qt::Uninitialized);
            for (quint64 i = 0; i < n; ++i) s[qsizetype(i)] = QChar(char16_t(be(m_p + pos + 2 * i, 2)));
            return s;
        }
        if (type == 0x7) { // UTF-8, written by some newer writers
            need(pos, n);
            m_budget.characters(n);
            return QString::fromUtf8(reinterpret_cast<const char*>(m_p + pos), qsizetype(n));
        }
        refuse(QStringLiteral("dictionary key is not a string"));
    }

    PlistValue object(quint64 ref, int depth) {
        if (depth > m_limits.maxDepth) refuse(QStringLiteral("nested too deeply (or a reference cycle)"));
        m_budget.value();
        quint64 pos = offsetOf(ref);
        const quint8 marker = m_p[pos++];
        const quint8 type = marker >> 4;
        switch (type) {
        case 0x0:
            if (marker == 0x08) return PlistValue(false);
            if (marker == 0x09) return PlistValue(true);
            refuse(QStringLiteral("unsupported simple value"));
        case 0x1: {
            const int n = 1 << (marker & 0x0F);
            if (n > 16) refuse(QStringLiteral("bad integer size"));
            need(pos, quint64(n));
            if (n == 16) {
                // 128-bit: accepted only when it fits in 64 bits.
                const quint64 hi = be(m_p + pos, 8), lo = be(m_p + pos + 8, 8);
                const bool fits = (hi == 0 && lo <= quint64(std::numeric_limits<qint64>::max())) ||
                                  (hi == ~0ULL && lo > quint64(std::numeric_limits<qint64>::max()));
                if (!fits) refuse(QStringLiteral("integer out of range"));
                return PlistValue(qint64(lo));
            }
            const quint64 v = be(m_p + pos, n);
            return PlistValue(qint64(v)); // 8 bytes are signed, fewer unsigned
        }
        case 0x2: {
            const int n = 1 << (marker & 0x0F);
            need(pos, quint64(n));
            if (n == 4) return PlistValue(double(std::bit_cast<float>(quint32(be(m_p + pos, 4)))));
            if (n == 8) return PlistValue(std::bit_cast<double>(be(m_p + pos, 8)));
            refuse(QStringLiteral("bad real size"));
        }
        case 0x3:
            if (marker != 0x33) refuse(QStringLiteral("bad date"));
            need(pos, 8);
            return PlistValue(dateFrom2001(std::bit_cast<double>(be(m_p + pos, 8))));
        case 0x4: {
            const quint64 n = count(marker, pos);
            need(pos, n);
            m_budget.bytes(n);
            return PlistValue(QByteArray(reinterpret_cast<const char*>(m_p + pos), qsizetype(n)));
        }
        case 0x5:
        case 0x6:
        case 0x7: return PlistValue(stringAt(pos - 1, marker));
        case 0xA: {
            const quint64 n = count(marker, pos);
            if (n > room(pos) / m_refSize) refuse(QStringLiteral("array runs past its area"));
            PlistValue::Array a;
            // Never more room than the values still allowed: a count is
            // only a claim until its elements have been read.
            a.reserve(size_t(std::min<quint64>(n, quint64(m_budget.valuesLeft()))));
            for (quint64 i = 0; i < n; ++i) a.push_back(object(be(m_p + pos + i * m_refSize, m_refSize), depth + 1));
            return PlistValue(std::move(a));
        }
        case 0xD: {
            const quint64 n = count(marker, pos);
            if (n > room(pos) / m_refSize / 2) refuse(QStringLiteral("dictionary runs past its area"));
            DictBuilder d;
            for (quint64 i = 0; i < n; ++i) {
                const quint64 keyRef = be(m_p + pos + i * m_refSize, m_refSize);
                const quint64 valueRef = be(m_p + pos + (n + i) * m_refSize, m_refSize);
                m_budget.value();
                const quint64 keyPos = offsetOf(keyRef);
                QString key = stringAt(keyPos, m_p[keyPos]);
                d.add(std::move(key), object(valueRef, depth + 1));
            }
            return PlistValue(std::move(d).take());
        }
        default: refuse(QStringLiteral("unsupported object type 0x%1").arg(type, 0, 16));
        }
    }

    const quint8* m_p;
    quint64 m_size;
    Limits m_limits;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_count = 0, m_top = 0, m_table = 0;
    Budget m_budget;
};

// --- XML reading -----------------------------------------------------------------

// libplist builds and frees its tree (also the part built before a parse
// error) one recursive call per level, so a file nested a few hundred
// thousand elements deep overflows the stack before the walk below could
// refuse it. The nesting is measured first with a streaming parser that
// builds nothing (at a fraction of libplist's time): elements deeper than
// the plist element and `maxDepth` levels of values are refused, as are
// files that parser cannot follow up to the end of their root element
// (libplist reads nothing after it).
void checkXmlNesting(const QByteArray& bytes, int maxDepth) {
    struct Scan {
        XML_Parser parser;
        int most;
        int depth = 0;
        bool tooDeep = false;
        bool rootEnded = false;
    };
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                                          XML_ParserFree);
    if (!parser) throw std::bad_alloc();
    Scan scan{parser.get(), maxDepth + 2};
    XML_SetUserData(parser.get(), &scan);
    XML_SetElementHandler(
        parser.get(),
        [](void* data, const XML_Char*, const XML_Char**) {
            auto& s = *static_cast<Scan*>(data);
            s.tooDeep = ++s.depth > s.most;
            if (s.tooDeep) XML_StopParser(s.parser, XML_FALSE);
        },
        [](void* data, const XML_Char*) {
            auto& s = *static_cast<Scan*>(data);
            s.rootEnded = --s.depth == 0;
            if (s.rootEnded) XML_StopParser(s.parser, XML_FALSE);
        });
    qsizetype at = 0; // libplist skips blanks before the declaration, which XML does not allow
    while (at < bytes.size() && std::isspace(uchar(bytes[at]))) ++at;
    constexpr qsizetype kChunk = qsizetype(1) << 24; // the parser takes an int's worth at a time
    for (;;) {
        const qsizetype n = std::min(kChunk, bytes.size() - at);
        const bool last = at + n == bytes.size();
        if (XML_Parse(parser.get(), bytes.constData() + at, int(n), last) != XML_STATUS_OK || last) break;
        at += n;
    }
    if (scan.tooDeep) refuse(QStringLiteral("nested too deeply"));
    if (!scan.rootEnded)
        refuse(QStringLiteral("XML: not a readable property list (%1)")
                   .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser.get())))));
}

// XML property lists are read by libplist; its tree is walked into values
// under the same limits as the binary form. (Binary ones are not handed to
// libplist 2.2: it builds a copy of an object for every reference to it, so
// a few hundred bytes of shared arrays expand without bound before any limit
// of ours could apply.)
class XmlTree {
public:
    XmlTree(const QByteArray& bytes, const Limits& limits) : m_limits(limits), m_budget(limits, bytes.size()) {
        if (quint64(bytes.size()) > std::numeric_limits<uint32_t>::max()) refuse(QStringLiteral("too large to read"));
        checkXmlNesting(bytes, limits.maxDepth);
        plist_t root = nullptr;
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
        if (!root) refuse(QStringLiteral("XML: not a readable property list"));
        m_root.reset(root);
    }

    PlistValue read() { return value(m_root.get(), 0); }

private:
    PlistValue value(plist_t node, int depth) {
        if (depth > m_limits.maxDepth) refuse(QStringLiteral("nested too deeply"));
        m_budget.value();
        switch (plist_get_node_type(node)) {
        case PLIST_DICT: {
            DictBuilder d;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            const std::unique_ptr<void, decltype(&std::free)> iterator(it, std::free);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                const std::unique_ptr<char, decltype(&std::free)> keyText(key, std::free);
                if (!item) break;
                if (!key) refuse(QStringLiteral("dictionary entry without a key"));
                m_budget.characters(std::strlen(key));
                d.add(QString::fromUtf8(key), value(item, depth + 1));
            }
            return PlistValue(std::move(d).take());
        }
        case PLIST_ARRAY: {
            const uint32_t n = plist_array_get_size(node);
            PlistValue::Array a;
            a.reserve(std::min<size_t>(n, size_t(m_budget.valuesLeft())));
            for (uint32_t i = 0; i < n; ++i) a.push_back(value(plist_array_get_item(node, i), depth + 1));
            return PlistValue(std::move(a));
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* s = plist_get_string_ptr(node, &length);
            m_budget.characters(length);
            return PlistValue(QString::fromUtf8(s, qsizetype(length)));
        }
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return PlistValue(b != 0);
        }
        case PLIST_UINT: {
            // Negative integers are kept as their two's complement.
            uint64_t i = 0;
            plist_get_uint_val(node, &i);
            return PlistValue(qint64(i));
        }
        case PLIST_REAL: {
            double r = 0;
            plist_get_real_val(node, &r);
            return PlistValue(r);
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            m_budget.bytes(length);
            return PlistValue(QByteArray(bytes, qsizetype(length)));
        }
        case PLIST_DATE: {
            // Whole seconds come as 32 bits: a date more than 68 years
            // from 2001 has no true value here.
            int32_t seconds = 0, micro = 0;
            plist_get_date_val(node, &seconds, &micro);
            if (seconds == std::numeric_limits<int32_t>::min()) refuse(QStringLiteral("a date out of range"));
            return PlistValue(dateFrom2001(double(seconds) + micro / 1e6));
        }
        default: refuse(QStringLiteral("unsupported value"));
        }
    }

    struct Free {
        void operator()(plist_t p) const { plist_free(p); }
    };
    std::unique_ptr<void, Free> m_root;
    Limits m_limits;
    Budget m_budget;
};

} // namespace

QByteArray binary(const PlistValue& value) { return BinaryWriter(value).bytes(); }

PlistValue read(const QByteArray& bytes, const Limits& limits) {
    if (bytes.startsWith("bplist00")) return BinaryReader(bytes, limits).read();
    if (bytes.startsWith("bplist")) refuse(QStringLiteral("unsupported binary property list version"));
    const QByteArray head = bytes.left(64).trimmed();
    if (head.startsWith("<?xml") || head.startsWith("<plist") || head.startsWith("<!DOCTYPE") ||
        bytes.startsWith("\xEF\xBB\xBF"))
        return XmlTree(bytes, limits).read();
    refuse(QStringLiteral("not a property list"));
}

} // namespace PlistFile
