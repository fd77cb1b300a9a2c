#include "Shell/EscapeWatch.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

namespace {
constexpr quint32 kEscapeKeysym = 0xff1b;
}

EscapeWatch::EscapeWatch(std::function<void()> onEscape) : m_onEscape(std::move(onEscape)) {
    QCoreApplication::instance()->installEventFilter(this);
    QPointer<EscapeWatch> self(this);
    m_passive = GlobalKeyMonitor::start([self](quint32 keysym, Qt::KeyboardModifiers) {
        if (keysym == kEscapeKeysym && self && self->m_onEscape) self->m_onEscape();
    });
}

EscapeWatch::~EscapeWatch() {
    m_passive.reset();
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

bool EscapeWatch::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
    if (event->type() == QEvent::KeyPress && m_onEscape) m_onEscape();
    return true;
}
