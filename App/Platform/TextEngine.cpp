#include "Platform/TextEngine.h"

#include "Platform/Engines.h"
#include "Platform/Error.h"
#include "Platform/TextModule.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

const QString kTextDomain = QStringLiteral("com.tarnwick.framelux.text");

std::atomic<bool> g_textStopped{false};
// How long an unused engine lives: the module's own unless set, by the
// process or, for tests, by FRAMELUX_TEXT_ENGINE_IDLE_MS.
int lifetimeFromEnvironment() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("FRAMELUX_TEXT_ENGINE_IDLE_MS", &ok);
    return ok && ms >= 0 ? ms : -1;
}
std::atomic<int> g_idleLifetimeMs{lifetimeFromEnvironment()}; // -1: the module's own

// The module, loaded and told what was set before it came.
TextModule& textModule() {
    TextModule& m = Engines::get<TextModule>(Engines::Module::text);
    static std::once_flag told;
    std::call_once(told, [&m] {
        if (const int ms = g_idleLifetimeMs; ms >= 0) m.setIdleEngineLifetime(ms);
    });
    if (g_textStopped) m.stopAll();
    return m;
}

TextModule* loadedTextModule() {
    return Engines::isLoaded(Engines::Module::text) ? &textModule() : nullptr;
}

} // namespace

std::optional<QRectF> RecognizedTextLine::boundingBoxOf(qsizetype start, qsizetype length) const {
    if (start < 0 || length <= 0 || start + length > text.size()) return std::nullopt;
    QRectF united;
    for (qsizetype i = start; i < start + length && i < qsizetype(glyphBoxes.size()); ++i) {
        const QRectF& box = glyphBoxes[size_t(i)];
        if (box.isEmpty()) continue;
        united = united.isNull() ? box : united.united(box);
    }
    if (united.isNull()) return std::nullopt;
    return united;
}

namespace TextEngine {

std::vector<RecognizedTextLine> recognize(const QImage& image, const TextRecognitionOptions& options) {
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        throw AppError(kTextDomain, 2, QStringLiteral("The image could not be read."));
    if (g_textStopped || (options.cancelled && options.cancelled()))
        throw AppError(kTextDomain, 4, QStringLiteral("Text recognition was stopped."));
    TextRecognitionOptions resolved = options;
    resolved.engines = options.engines > 0 ? std::min(options.engines, poolLimit()) : poolLimit();
    return textModule().recognize(image, resolved);
}

int enginesAlive() {
    TextModule* m = loadedTextModule();
    return m ? m->enginesAlive() : 0;
}

int enginesStarted() {
    TextModule* m = loadedTextModule();
    return m ? m->enginesStarted() : 0;
}

void setIdleEngineLifetime(int ms) {
    g_idleLifetimeMs = std::max(0, ms);
    if (TextModule* m = loadedTextModule()) m->setIdleEngineLifetime(g_idleLifetimeMs);
}

void stopAll() {
    g_textStopped = true;
    if (TextModule* m = loadedTextModule()) m->stopAll();
}

} // namespace TextEngine
