// libFuzzer target: timeline sidecars as every reader reads them. Every
// input must decode or be refused with a TimelineError; anything else (a
// crash, a sanitizer report, another exception, a hang) is a finding. A
// timeline that decodes is written again and must read back equal.

#include "Recording/Timeline/RecordingTimeline.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const RecordingTimeline timeline = RecordingTimeline::decode(bytes);
        const std::string again = timeline.encode();
        if (!(RecordingTimeline::decode(QByteArray::fromStdString(again)) == timeline)) std::abort();
    } catch (const TimelineError&) {
    }
    return 0;
}
