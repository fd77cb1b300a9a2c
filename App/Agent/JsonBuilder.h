#pragma once
// A JSON document built from the library's event interface (sax_parse), so
// that a reader can look at every value as it arrives and stop early: at
// the first object or array nested deeper than a limit, or where a
// subclass's own check of a value returns false. Free of Qt: the agent
// socket's fuzz harness builds it on its own.
//
//     nlohmann::json value;
//     JsonBuilder<nlohmann::json> builder(value, 128);
//     const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
//
// A subclass may hide any event function to check values before they are
// stored (sax_parse calls them on the type it is given, not through virtuals).

#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

template <typename BasicJson>
class JsonBuilder {
public:
    using number_integer_t = typename BasicJson::number_integer_t;
    using number_unsigned_t = typename BasicJson::number_unsigned_t;
    using number_float_t = typename BasicJson::number_float_t;
    using string_t = typename BasicJson::string_t;
    using binary_t = typename BasicJson::binary_t;

    // result is replaced by the document; objects and arrays may nest up to
    // maxDepth levels.
    explicit JsonBuilder(BasicJson& result, std::size_t maxDepth = std::numeric_limits<std::size_t>::max())
        : m_root(result), m_maxDepth(maxDepth) {}

    // Whether the text nested deeper than the limit (nothing deeper was built).
    bool tooDeep() const { return m_tooDeep; }

    bool null() { return put(BasicJson(nullptr)); }
    bool boolean(bool value) { return put(BasicJson(value)); }
    bool number_integer(number_integer_t value) { return put(BasicJson(value)); }
    bool number_unsigned(number_unsigned_t value) { return put(BasicJson(value)); }
    bool number_float(number_float_t value, const string_t& /*text*/) { return put(BasicJson(value)); }
    bool string(string_t& value) { return put(BasicJson(std::move(value))); }
    bool binary(binary_t& value) { return put(BasicJson::binary(std::move(value))); }

    bool start_object(std::size_t /*elements*/) { return open(BasicJson::object()); }
    bool start_array(std::size_t /*elements*/) { return open(BasicJson::array()); }
    bool key(string_t& name) {
        m_slot = &(*m_open.back())[std::move(name)];
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    template <typename Exception>
    bool parse_error(std::size_t /*position*/, const std::string& /*lastToken*/, const Exception& /*error*/) {
        return false;
    }

private:
    // Stores a value where the text has reached: the whole document, the
    // member named by the last key, or the next element of an array. The
    // place it took, for an object or array still to be filled.
    BasicJson* place(BasicJson&& value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        BasicJson& parent = *m_open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *m_slot = std::move(value);
        return m_slot;
    }
    bool put(BasicJson&& value) {
        place(std::move(value));
        return true;
    }
    bool open(BasicJson&& empty) {
        if (m_open.size() >= m_maxDepth) {
            m_tooDeep = true;
            return false;
        }
        m_open.push_back(place(std::move(empty)));
        return true;
    }
    bool close() {
        m_open.pop_back();
        return true;
    }

    BasicJson& m_root;
    std::size_t m_maxDepth;
    std::vector<BasicJson*> m_open; // the objects and arrays being filled, outermost first
    BasicJson* m_slot = nullptr;    // the member the last key named
    bool m_tooDeep = false;
};
