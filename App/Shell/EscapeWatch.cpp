#include "Shell/EscapeWatch.h"

#include "Platform/HotkeyRegistrar.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

namespace {
constexpr quint32 kEscapeKeysym = 0xff1b;
// The registrar number of a taken Esc, far from the shortcuts' own numbers.
constexpr quint32 kTakenEscapeId = 0x45534300;
}

EscapeWatch::EscapeWatch(std::function<void()> onEscape, Reach reach) : m_onEscape(std::move(onEscape)) {
    QCoreApplication::instance()->installEventFilter(this);
    QPointer<EscapeWatch> self(this);
    m_passive = GlobalKeyMonitor::start([self](quint32 keysym, Qt::KeyboardModifiers) {
        if (keysym == kEscapeKeysym && self && self->m_onEscape) self->m_onEscape();
    });
    if (reach == Reach::taken) {
        HotkeyRegistrar& registrar = HotkeyRegistrar::current();
        m_taken = !registrar.registerHotkey(kTakenEscapeId, {kEscapeKeysym, Qt::NoModifier});
        if (m_taken)
            m_takenPresses = connect(&registrar, &HotkeyRegistrar::pressed, this, [this](quint32 id) {
                if (id == kTakenEscapeId && m_onEscape) m_onEscape();
            });
    }
}

EscapeWatch::~EscapeWatch() {
    if (m_taken) {
        QObject::disconnect(m_takenPresses);
        HotkeyRegistrar::current().unregisterHotkey(kTakenEscapeId);
    }
    m_passive.reset();
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

bool EscapeWatch::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
    if (event->type() == QEvent::KeyPress && m_onEscape) m_onEscape();
    return true;
}
