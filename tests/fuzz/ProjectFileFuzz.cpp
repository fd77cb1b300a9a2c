// libFuzzer target: project files as the editor reads them, binary and XML
// property lists alike. Every input must decode or be refused with a
// ProjectError; anything else (a crash, a sanitizer report, another
// exception, a hang) is a finding. A document that decodes is written
// again and must read back.

#include "Editor/ProjectDocument.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const ProjectDocument document = ProjectDocument::decode(bytes);
        const ProjectDocument again = ProjectDocument::decode(document.encode());
        if (again.annotations.size() != document.annotations.size() || again.imagePNG != document.imagePNG)
            std::abort();
    } catch (const ProjectError&) {
    }
    return 0;
}
