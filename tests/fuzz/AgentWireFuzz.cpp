// libFuzzer target: the agent socket's framing and decoding as the
// application runs them, and the bridge's framing and its replies when the
// application is unreachable. The first input byte picks how the stream is
// cut into reads; the rest is the stream.

#include "Agent/AgentWire.h"
#include "Relay.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

using Json = nlohmann::json;

// What the session does with a message: copies its id and params into a
// reply and writes it.
void answer(const Json& message) {
    if (!message.is_object()) return;
    const auto id = message.find("id");
    const auto params = message.find("params");
    const Json reply = {{"jsonrpc", "2.0"},
                        {"id", id != message.end() ? *id : Json()},
                        {"result", params != message.end() ? *params : Json::object()}};
    (void)reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void appLine(std::string_view line) {
    if (AgentWire::isBlank(line)) return;
    const AgentWire::Decoded decoded = AgentWire::decode(line);
    if (decoded.kind != AgentWire::LineKind::message) return;
    // Both sides must agree that a message they accept is shallow enough.
    if (Relay::nestsTooDeep(line)) std::abort();
    if (decoded.value.is_array())
        for (const Json& item : decoded.value) answer(item);
    else
        answer(decoded.value);
}

void bridgeLine(std::string_view line) { (void)Relay::unavailableReply(line, "unavailable"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // At most a few thousand reads, so large inputs stay quick.
    const size_t step = data[0] == 0 ? size : std::max<size_t>(data[0], size / 4096);
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    // A small long-line threshold, so lines often go the way of pieces.
    AgentWire::LineSplitter app(97);
    Relay::LineBuffer bridge;
    bool appFramed = true, bridgeFramed = true;
    for (size_t at = 0; at < length; at += step) {
        const size_t n = std::min(step, length - at);
        if (appFramed) appFramed = app.feed(bytes + at, n, appLine);
        if (bridgeFramed) bridgeFramed = bridge.feed(bytes + at, n, bridgeLine);
    }
    if (appFramed) appLine(app.takeRest().join());
    return 0;
}
