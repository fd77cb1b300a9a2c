#pragma once
// The agent socket's framing and decoding, free of Qt so that the fuzz
// harness builds it on its own: lines split in one pass over the bytes,
// and JSON decoded with a nesting limit, so no message can make the code
// that copies, writes or destroys it recurse deeper than that.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace AgentWire {

// Deeper messages are refused before anything of them is built.
inline constexpr int maxDepth = 128;
// A line still incomplete past this many bytes ends its connection.
inline constexpr size_t maxLineBytes = size_t(64) * 1024 * 1024;

enum class LineKind {
    message,   // a JSON object or array
    malformed, // not JSON, or a bare number, text or literal
    tooDeep,   // objects and arrays nested deeper than maxDepth
};

struct Decoded {
    LineKind kind = LineKind::malformed;
    nlohmann::json value; // the message; null otherwise
};

Decoded decode(std::string_view line);

// Whether a line holds nothing but blanks (spaces, tabs, carriage returns).
bool isBlank(std::string_view line);

// Cuts a byte stream into lines. Every byte is searched once, however the
// stream is split into reads.
class LineSplitter {
public:
    // Appends bytes and calls onLine(std::string_view) for every complete
    // line without its line feed (a carriage return is kept); the view dies
    // with the call. False when the incomplete rest is longer than
    // maxLineBytes: the stream cannot be framed any more.
    template <typename OnLine> bool feed(const char* data, size_t size, OnLine&& onLine);
    // The incomplete rest (at the end of the stream), emptied.
    std::string takeRest();
    size_t pending() const { return m_buffer.size(); }

private:
    std::string m_buffer;
    size_t m_scanned = 0; // bytes of m_buffer already searched
};

template <typename OnLine> bool LineSplitter::feed(const char* data, size_t size, OnLine&& onLine) {
    m_buffer.append(data, size);
    size_t consumed = 0;
    for (size_t at; (at = m_buffer.find('\n', m_scanned)) != std::string::npos; m_scanned = at + 1) {
        onLine(std::string_view(m_buffer).substr(consumed, at - consumed));
        consumed = at + 1;
    }
    m_scanned = m_buffer.size() - consumed;
    if (consumed > 0) m_buffer.erase(0, consumed);
    return m_buffer.size() <= maxLineBytes;
}

} // namespace AgentWire
