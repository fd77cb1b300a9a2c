#include "Platform/HotkeyRegistrar.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <algorithm>

std::unique_ptr<HotkeyRegistrar> makeX11HotkeyRegistrar(); // HotkeyRegistrarX11.cpp

namespace {

class NullHotkeyRegistrar final : public HotkeyRegistrar {
public:
    std::optional<Refusal> registerHotkey(quint32, const Combination&) override { return Refusal::taken; }
    void unregisterHotkey(quint32) override {}
};

HotkeyRegistrar* g_registrarOverride = nullptr;

HotkeyRegistrar& systemRegistrar() {
    static std::unique_ptr<HotkeyRegistrar> registrar = [] {
        std::unique_ptr<HotkeyRegistrar> r;
        if (QGuiApplication::platformName() == QLatin1String("xcb")) r = makeX11HotkeyRegistrar();
        if (!r) {
            qInfo("Framelux: global shortcuts are not available on the \"%s\" platform",
                  qPrintable(QGuiApplication::platformName()));
            r = std::make_unique<NullHotkeyRegistrar>();
        }
        return r;
    }();
    return *registrar;
}

} // namespace

HotkeyRegistrar& HotkeyRegistrar::current() { return g_registrarOverride ? *g_registrarOverride : systemRegistrar(); }

void HotkeyRegistrar::setCurrent(HotkeyRegistrar* registrar) { g_registrarOverride = registrar; }

std::optional<HotkeyRegistrar::Refusal> FakeHotkeyRegistrar::registerHotkey(quint32 id, const Combination& combination) {
    if (std::find(missingKeys.begin(), missingKeys.end(), combination.keysym) != missingKeys.end()) return Refusal::noKey;
    if (std::find(taken.begin(), taken.end(), combination) != taken.end()) return Refusal::taken;
    for (const auto& [other, c] : registered)
        if (c == combination && other != id) return Refusal::taken;
    registered[id] = combination;
    return std::nullopt;
}

bool FakeHotkeyRegistrar::press(const Combination& combination) {
    for (const auto& [id, c] : registered) {
        if (c == combination) {
            QMetaObject::invokeMethod(this, [this, id = id] { emit pressed(id); }, Qt::QueuedConnection);
            return true;
        }
    }
    return false;
}
