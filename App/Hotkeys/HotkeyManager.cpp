#include "Hotkeys/HotkeyManager.h"

#include "Capture/CaptureCoordinator.h"
#include "Pin/PinController.h"
#include "Platform/Defaults.h"

#include <QCoreApplication>
#include <QTimer>
#include <utility>

HotkeyManager& HotkeyManager::shared() {
    static HotkeyManager* manager = new HotkeyManager();
    return *manager;
}

QString HotkeyManager::storageKey(HotkeyAction action) { return QStringLiteral("hotkey.") + toRaw(action); }

std::optional<Hotkey> HotkeyManager::hotkey(HotkeyAction action) const {
    if (const auto it = m_unwritten.find(action); it != m_unwritten.end()) return it->second;
    const QVariant stored = Defaults::shared().object(storageKey(action));
    if (!stored.isValid()) return defaultHotkey(action);
    const QString text = stored.toString();
    if (text == QLatin1String("none")) return std::nullopt;
    if (auto parsed = Hotkey::fromStorageString(text)) return parsed;
    return defaultHotkey(action);
}

void HotkeyManager::store(const std::optional<Hotkey>& hotkey, HotkeyAction action, bool later) {
    if (!later) {
        m_unwritten.erase(action);
        Defaults::shared().set(storageKey(action), hotkey ? hotkey->storageString() : QStringLiteral("none"));
        return;
    }
    if (m_unwritten.empty()) {
        QTimer::singleShot(0, this, [this] { flush(); });
        static const auto atQuit = connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
        Q_UNUSED(atQuit);
    }
    m_unwritten[action] = hotkey;
}

void HotkeyManager::flush() {
    const auto unwritten = std::exchange(m_unwritten, {});
    for (const auto& [action, hotkey] : unwritten) store(hotkey, action);
}

void HotkeyManager::setHotkey(const std::optional<Hotkey>& hotkey, HotkeyAction action) {
    store(hotkey, action);
    registerAll();
}

void HotkeyManager::unregisterAll() {
    if (m_registrar)
        for (quint32 id : m_refs) m_registrar->unregisterHotkey(id);
    m_refs.clear();
    m_actionsByID.clear();
}

void HotkeyManager::registerAll() {
    HotkeyRegistrar& registrar = HotkeyRegistrar::current();
    if (m_registrar != &registrar) {
        unregisterAll();
        QObject::disconnect(m_handler);
        m_handler = connect(&registrar, &HotkeyRegistrar::pressed, this, &HotkeyManager::onPressed);
        m_registrar = &registrar;
    }
    unregisterAll();

    m_refusals.clear();
    quint32 id = 1;
    for (HotkeyAction action : allCases<HotkeyAction>()) {
        const std::optional<Hotkey> key = hotkey(action);
        if (!key) continue;
        // A refused grab (taken by another program, or no such key here)
        // leaves the action without a shortcut; the settings say why.
        const auto combination = key->combination();
        const auto refused = combination ? registrar.registerHotkey(id, *combination)
                                         : std::optional(HotkeyRegistrar::Refusal::noKey);
        if (refused) {
            m_refusals[action] = *refused;
        } else {
            m_refs.push_back(id);
            m_actionsByID[id] = action;
        }
        ++id;
    }
    emit registrationsChanged();
}

std::optional<HotkeyRegistrar::Refusal> HotkeyManager::refusal(HotkeyAction action) const {
    const auto it = m_refusals.find(action);
    if (it == m_refusals.end()) return std::nullopt;
    return it->second;
}

void HotkeyManager::suspend() { unregisterAll(); }

void HotkeyManager::onPressed(quint32 id) {
    const auto it = m_actionsByID.find(id);
    if (it == m_actionsByID.end()) return;
    // The action runs after the press has been handled, never inside it.
    QTimer::singleShot(0, this, [this, action = it->second] { handle(action); });
}

void HotkeyManager::handle(HotkeyAction action) {
    CaptureCoordinator& coordinator = CaptureCoordinator::shared();
    switch (action) {
    case HotkeyAction::captureArea: coordinator.captureArea(); break;
    case HotkeyAction::captureWindow: coordinator.captureWindow(); break;
    case HotkeyAction::captureFullscreen: coordinator.captureFullscreen(); break;
    case HotkeyAction::capturePreviousArea: coordinator.capturePreviousArea(); break;
    case HotkeyAction::allInOne: coordinator.captureAllInOne(); break;
    case HotkeyAction::recordScreen:
    case HotkeyAction::recordGIF: {
        const bool gif = action == HotkeyAction::recordGIF;
        // Either recording shortcut stops whatever recording runs.
        if (coordinator.recorderState() == CaptureCoordinator::RecorderState::idle) coordinator.recordArea(gif);
        else coordinator.stopRecording();
        break;
    }
    case HotkeyAction::captureText: coordinator.captureText(); break;
    case HotkeyAction::scrollingCapture: coordinator.scrollingCapture(); break;
    case HotkeyAction::togglePins: PinController::hideAll(); break;
    }
}
