#include "Main/AboutBox.h"

#include "AppInfo.h"
#include "Platform/WindowList.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>

namespace AboutBox {
namespace {

// Asks for the focus once the box is on screen: the window manager keeps a
// new window of an application the user did not just click behind the
// active one, unless asked the way a task bar asks.
class FocusOnShow final : public QObject {
public:
    explicit FocusOnShow(QWidget* box) : QObject(box) { box->installEventFilter(this); }

protected:
    // The first paint after a show: the window manager has mapped the box.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) m_shown = true;
        if (event->type() == QEvent::Paint && m_shown) {
            m_shown = false;
            auto* box = static_cast<QWidget*>(watched);
            if (!box->isActiveWindow()) WindowList::current().requestActivate(quint32(box->winId()));
        }
        return false;
    }

private:
    bool m_shown = false;
};

} // namespace

QWidget* show() {
    static QPointer<QMessageBox> shown;
    if (!shown) {
        auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About ") + AppInfo::name,
                                    AppInfo::name + QStringLiteral(" ") + AppInfo::version, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setObjectName(QStringLiteral("aboutBox"));
        box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
        // Wide enough for the window manager to show the whole title.
        box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { min-width: 260px; }"));
        new FocusOnShow(box);
        shown = box;
    }
    const bool onScreen = shown->isVisible();
    shown->show();
    shown->raise();
    shown->activateWindow();
    if (onScreen) WindowList::current().requestActivate(quint32(shown->winId()));
    return shown;
}

} // namespace AboutBox
