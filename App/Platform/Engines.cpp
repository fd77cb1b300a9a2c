#include "Platform/Engines.h"

#include "Platform/Error.h"

#include <QDir>
#include <QFileInfo>
#include <array>
#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace Engines {

namespace {

constexpr std::array kNames{"media", "text", "speech", "pdf", "vision", "heif", "sound"};
constexpr size_t kCount = kNames.size();

struct Slot {
    std::atomic<void*> engine{nullptr};
    QString failure; // why loading failed; empty until it did
};

std::mutex& loadMutex() {
    static std::mutex m;
    return m;
}

std::array<Slot, kCount>& moduleSlots() {
    static std::array<Slot, kCount> s;
    return s;
}

QString executableFolder() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return QString();
    return QFileInfo(QString::fromLocal8Bit(buf, int(n))).absolutePath();
}

} // namespace

QString folder() {
    const QString set = qEnvironmentVariable("FRAMELUX_ENGINE_DIR");
    if (!set.isEmpty()) return set;
    const QString beside = QDir::cleanPath(executableFolder() + QStringLiteral("/../lib/framelux"));
#ifdef FRAMELUX_BUILT_MODULES
    // A program of the build tree copied or linked elsewhere (a test does
    // that) finds the modules where they were built.
    if (!QFileInfo(beside).isDir()) return QStringLiteral(FRAMELUX_BUILT_MODULES);
#endif
    return beside;
}

QString fileName(Module module) { return QString::fromLatin1(kNames[size_t(module)]) + QStringLiteral(".so"); }

bool isLoaded(Module module) { return moduleSlots()[size_t(module)].engine.load(std::memory_order_acquire) != nullptr; }

void* load(Module module) {
    Slot& slot = moduleSlots()[size_t(module)];
    if (void* engine = slot.engine.load(std::memory_order_acquire)) return engine;
    std::lock_guard lock(loadMutex());
    if (void* engine = slot.engine.load(std::memory_order_acquire)) return engine;
    if (slot.failure.isEmpty()) {
        const QString path = folder() + QLatin1Char('/') + fileName(module);
        // Local: the module's libraries serve the module alone, and two
        // modules never see each other's symbols.
        if (void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL)) {
            using Entry = void* (*)();
            if (auto entry = reinterpret_cast<Entry>(::dlsym(handle, "frameluxModule"))) {
                void* engine = entry();
                slot.engine.store(engine, std::memory_order_release);
                return engine;
            }
            slot.failure = QStringLiteral("%1 has no entry").arg(path);
        } else {
            slot.failure = QString::fromLocal8Bit(::dlerror());
        }
        qWarning("Framelux: the %s engine could not be loaded: %s", kNames[size_t(module)], qPrintable(slot.failure));
    }
    throw AppError(QStringLiteral("The %1 engine of Framelux could not be loaded (%2). Reinstalling Framelux may help.")
                       .arg(QString::fromLatin1(kNames[size_t(module)]), slot.failure));
}

} // namespace Engines
