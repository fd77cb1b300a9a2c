#include "Agent/AgentWire.h"
#include "Agent/JsonBuilder.h"

namespace AgentWire {

Decoded decode(std::string_view line) {
    Decoded out;
    // JSON text never holds a NUL byte, but the library's reader takes one
    // as the end of its input and would accept whatever follows unread.
    if (line.find('\0') != std::string_view::npos) return out;
    // Built by our own handler, stopped at the first object or array nested
    // deeper than the limit.
    nlohmann::json value;
    JsonBuilder<nlohmann::json> builder(value, maxDepth);
    const bool ok = nlohmann::json::sax_parse(line.begin(), line.end(), &builder);
    if (builder.tooDeep()) out.kind = LineKind::tooDeep;
    else if (ok && value.is_structured()) {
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
