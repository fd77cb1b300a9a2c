#include "Agent/AgentWire.h"

namespace AgentWire {
namespace {

using Json = nlohmann::json;

// The library's own document builder, stopped at the first object or array
// nested deeper than the limit.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    explicit DepthLimitedBuilder(Json& result) : json_sax_dom_parser(result, false) {}
    bool tooDeep = false;

    bool start_object(std::size_t length) { return enter() && json_sax_dom_parser::start_object(length); }
    bool start_array(std::size_t length) { return enter() && json_sax_dom_parser::start_array(length); }
    bool end_object() { return leave() && json_sax_dom_parser::end_object(); }
    bool end_array() { return leave() && json_sax_dom_parser::end_array(); }

private:
    bool enter() {
        if (++m_depth <= maxDepth) return true;
        tooDeep = true;
        return false;
    }
    bool leave() {
        --m_depth;
        return true;
    }
    int m_depth = 0;
};

} // namespace

Decoded decode(std::string_view line) {
    Decoded out;
    // JSON text never holds a NUL byte, but the library's reader takes one
    // as the end of its input and would accept whatever follows unread.
    if (line.find('\0') != std::string_view::npos) return out;
    Json value;
    DepthLimitedBuilder builder(value);
    const bool ok = Json::sax_parse(line.begin(), line.end(), &builder);
    if (builder.tooDeep) out.kind = LineKind::tooDeep;
    else if (ok && !builder.is_errored() && value.is_structured()) {
        out.kind = LineKind::message;
        out.value = std::move(value);
    }
    return out;
}

bool isBlank(std::string_view line) {
    for (const char c : line)
        if (c != ' ' && c != '\t' && c != '\r') return false;
    return true;
}

std::string Pieces::join() && {
    if (parts.size() == 1) return std::exchange(parts.front(), std::string());
    std::string whole;
    whole.reserve(size);
    for (std::string& part : parts) {
        whole += part;
        std::string().swap(part);
    }
    return whole;
}

Pieces LineSplitter::takeRest() {
    Pieces rest = std::exchange(m_long, Pieces());
    if (!m_buffer.empty()) {
        rest.size += m_buffer.size();
        rest.parts.push_back(std::exchange(m_buffer, std::string()));
    }
    m_scanned = 0;
    return rest;
}

} // namespace AgentWire
