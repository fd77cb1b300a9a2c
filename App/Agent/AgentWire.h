#pragma once
// The agent socket's framing and decoding, free of Qt so that the fuzz
// harness builds it on its own: lines split in one pass over the bytes,
// and JSON decoded with a nesting limit, so no message can make the code
// that copies, writes or destroys it recurse deeper than that.

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A line as the pieces it arrived in: one piece for a short line, the
// reads that brought it for a long one, so the thread that reads never
// copies or regrows a long line as a whole.
struct Pieces {
    std::vector<std::string> parts;
    size_t size = 0;
    // The line in one string; the pieces are consumed.
    std::string join() &&;
};

// Cuts a byte stream into lines. Every byte is searched once, however the
// stream is split into reads, and a line that grows past longLine bytes is
// kept as pieces from then on.
class LineSplitter {
public:
    static constexpr size_t defaultLongLine = size_t(1) << 20;
    explicit LineSplitter(size_t longLine = defaultLongLine) : m_longLine(longLine) {}

    // Appends bytes and calls onLine(std::string_view) for every complete
    // short line without its line feed (a carriage return is kept; the view
    // dies with the call) and onLongLine(Pieces&&) for every long one. False
    // when the incomplete rest is longer than maxLineBytes: the stream
    // cannot be framed any more.
    template <typename OnLine, typename OnLongLine>
    bool feed(const char* data, size_t size, OnLine&& onLine, OnLongLine&& onLongLine);
    // The same, with long lines joined and passed to onLine.
    template <typename OnLine> bool feed(const char* data, size_t size, OnLine&& onLine) {
        return feed(data, size, onLine, [&](Pieces&& line) {
            const std::string joined = std::move(line).join();
            onLine(std::string_view(joined));
        });
    }
    // The incomplete rest (at the end of the stream), emptied.
    Pieces takeRest();
    size_t pending() const { return m_long.size + m_buffer.size(); }

private:
    const size_t m_longLine;
    std::string m_buffer;
    size_t m_scanned = 0; // bytes of m_buffer already searched
    Pieces m_long;        // the start of a long line still incomplete
};

template <typename OnLine, typename OnLongLine>
bool LineSplitter::feed(const char* data, size_t size, OnLine&& onLine, OnLongLine&& onLongLine) {
    if (!m_long.parts.empty()) {
        const auto* lf = static_cast<const char*>(std::memchr(data, '\n', size));
        const size_t head = lf ? size_t(lf - data) : size;
        if (head > 0) {
            m_long.parts.emplace_back(data, head);
            m_long.size += head;
        }
        if (!lf) return m_long.size <= maxLineBytes;
        onLongLine(std::exchange(m_long, Pieces()));
        data += head + 1;
        size -= head + 1;
    }
    m_buffer.append(data, size);
    size_t consumed = 0;
    for (size_t at; (at = m_buffer.find('\n', m_scanned)) != std::string::npos; m_scanned = at + 1) {
        onLine(std::string_view(m_buffer).substr(consumed, at - consumed));
        consumed = at + 1;
    }
    m_scanned = m_buffer.size() - consumed;
    if (consumed > 0) m_buffer.erase(0, consumed);
    if (m_buffer.size() > m_longLine) {
        // From here on the line grows by pieces, never by regrowing one buffer.
        m_long.size = m_buffer.size();
        m_long.parts.push_back(std::exchange(m_buffer, std::string()));
        m_scanned = 0;
    }
    return pending() <= maxLineBytes;
}

} // namespace AgentWire
