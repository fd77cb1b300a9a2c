#include "Pin/PinController.h"

#include "Editor/EditorModel.h"
#include "Editor/EditorWindowController.h"
#include "Pin/PinPanel.h"
#include "Platform/FloatingWindows.h"
#include "Platform/Presenters.h"
#include "Platform/SafeFiles.h"
#include "Platform/Task.h"
#include "Settings/Prefs.h"
#include "Shell/ClipboardWriter.h"
#include "Base/Coords.h"
#include "Capture/FileNamer.h"
#include "Formats/ImageUtils.h"
#include "Shell/ItemServices.h"
#include "Shell/Toast.h"
#include "WebService/Usage.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace {

std::vector<PinController*> g_pins;
bool g_hidden = false;

QCoro::Task<> savePNG(QByteArray data) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::save;
    request.title = QStringLiteral("Save As…");
    request.directory = Prefs::saveDirectory();
    request.suggestedName = FileNamer::filename(QStringLiteral("png"), QDateTime::currentDateTime(), CaptureContext{}, 1);
    const QStringList chosen = co_await FileDialogPresenter::current().present(request);
    if (chosen.isEmpty()) co_return;
    // A failed write leaves the old file, and says why.
    if (const std::optional<QString> why = SafeFiles::replaceInPlace(chosen.front(), data, SafeFiles::Access::user)) {
        qWarning("Framelux: could not save %s: %s", qPrintable(chosen.front()), qPrintable(*why));
        Toast::show(QStringLiteral("Save failed: ") + *why, Toast::kSeconds);
    }
}

} // namespace

PinController::PinController(QImage image, std::optional<QRectF> near) : m_image(std::move(image)) {
    QScreen* screen = Coords::screenUnderMouse();
    const QRectF v = screen ? QRectF(screen->availableGeometry()) : QRectF(0, 0, 1280, 800);
    QSizeF size = m_image.deviceIndependentSize();
    if (size.width() > 0.7 * v.width() || size.height() > 0.7 * v.height()) {
        const double scale = std::min(0.7 * v.width() / size.width(), 0.7 * v.height() / size.height());
        size *= scale; // never enlarged
    }
    const QPointF origin = near ? QPointF(near->left(), near->bottom() - size.height())
                                : v.center() - QPointF(size.width() / 2, size.height() / 2);
    m_window = new PinPanel(m_image);
    m_window->setGeometry(QRectF(origin, size).toRect());
    QPointer<PinController> weak = this;
    m_window->onContextMenu = [weak]() -> QMenu* { return weak ? weak->buildMenu() : new QMenu; };
    connect(m_window, &PinPanel::closing, this, &PinController::windowWillClose);
    m_window->show();
    m_window->raise();
    FloatingWindows::joinAllDesktops(m_window);
}

void PinController::show(const QImage& image, std::optional<QRectF> near) {
    Usage::count(QStringLiteral("pin.show"));
    g_hidden = false;
    g_pins.push_back(new PinController(image, near));
}

const std::vector<PinController*>& PinController::pins() { return g_pins; }
bool PinController::pinsHidden() { return g_hidden; }
int PinController::pinCount() { return int(g_pins.size()); }

void PinController::windowWillClose() {
    g_pins.erase(std::remove(g_pins.begin(), g_pins.end(), this), g_pins.end());
    deleteLater();
}

void PinController::closeAll() {
    const auto open = g_pins;
    for (auto it = open.rbegin(); it != open.rend(); ++it) (*it)->closePin();
    g_pins.clear();
}

void PinController::hideAll() {
    if (g_pins.empty()) {
        Toast::show(QStringLiteral("No pinned screenshots"), 2.2);
        return;
    }
    g_hidden = !g_hidden;
    for (PinController* pin : g_pins) {
        if (!pin->m_window) continue;
        if (g_hidden) {
            pin->m_window->hide();
        } else {
            pin->m_window->show();
            pin->m_window->raise();
            FloatingWindows::joinAllDesktops(pin->m_window);
        }
    }
    Toast::show(g_hidden ? QStringLiteral("Pins hidden. Press again to show") : QStringLiteral("Pins shown"), 2.2);
}

QMenu* PinController::buildMenu() {
    auto* menu = new QMenu;
    menu->addAction(QStringLiteral("Copy Image"), this, &PinController::copyImage);
    menu->addAction(QStringLiteral("Save As…"), this, &PinController::saveImage);
    menu->addAction(QStringLiteral("Annotate"), this, &PinController::annotate);
    menu->addAction(QStringLiteral("Extract Text (OCR)"), this, &PinController::extractText);
    menu->addAction(QStringLiteral("Print…"), this, &PinController::printImage);
    menu->addSeparator();
    QMenu* opacity = menu->addMenu(QStringLiteral("Opacity"));
    // The opacity that was set, not what the window system kept of it.
    const int current = m_window ? int(m_window->opacity() * 100 + 1e-6) : 100;
    for (const int percent : {100, 80, 60, 40}) {
        QAction* a = opacity->addAction(QStringLiteral("%1%").arg(percent), this, [this, percent] { setOpacity(percent); });
        a->setData(percent);
        a->setCheckable(true);
        a->setChecked(percent == current);
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Hide All Pins"), this, [] { PinController::hideAll(); });
    menu->addAction(QStringLiteral("Close Pin"), this, &PinController::closePin);
    menu->addAction(QStringLiteral("Close All Pins"), this, [] { PinController::closeAll(); });
    return menu;
}

void PinController::copyImage() {
    detach([](QImage image) -> QCoro::Task<> {
        auto putting = ClipboardWriter::putImage(image);
        if (co_await std::move(putting)) Toast::show(QStringLiteral("Copied"), 2.2);
    }(m_image));
}

void PinController::saveImage() {
    const std::optional<QByteArray> data = ImageUtils::pngData(m_image);
    if (!data) return;
    detach(savePNG(*data));
}

void PinController::annotate() {
    if (m_image.isNull()) return;
    Usage::count(QStringLiteral("editor.open"));
    QImage image = m_image;
    image.setDevicePixelRatio(1);
    EditorWindowController::present(std::make_shared<EditorModel>(image, 1.0));
}

void PinController::extractText() {
    if (m_image.isNull()) return;
    ItemServices::extractText(m_image);
}

void PinController::printImage() {
    auto& print = ItemServices::hooks().print;
    if (m_image.isNull() || !print) return;
    print(m_image, QStringLiteral("Framelux capture"));
}

void PinController::setOpacity(int percent) {
    if (m_window) m_window->setOpacity(percent / 100.0);
}

void PinController::closePin() {
    if (m_window) m_window->close();
}
