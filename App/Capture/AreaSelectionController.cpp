#include "Capture/AreaSelectionController.h"
#include "Capture/ScreenCaptureService.h"
#include "Overlay/KeyboardGrab.h"
#include "Overlay/SelectionPanels.h"
#include "Overlay/SelectionView.h"
#include "Platform/Defaults.h"
#include "Platform/Displays.h"
#include "Platform/KeyMap.h"
#include "Base/Coords.h"
#include "Shell/Toast.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

bool bigEnough(const QRectF& r) { return r.width() >= 4 && r.height() >= 4; }

// The keys of the overlay, by their position (the portable key codes).
constexpr quint16 kSKey = 1, kWKey = 13, kReturnKey = 36, kEscapeKey = 53, kKeypadEnterKey = 76;
constexpr quint16 kDigitKeys[] = {18, 19, 20, 21}; // 1 to 4: the size presets in order
constexpr quint16 kLeftKey = 123, kRightKey = 124, kDownKey = 125, kUpKey = 126;

} // namespace

const std::array<AreaSelectionController::SizePreset, 4> AreaSelectionController::sizePresets = {{
    {QStringLiteral("1920\u00D71080"), QSize(1920, 1080)},
    {QStringLiteral("1280\u00D7800"), QSize(1280, 800)},
    {QStringLiteral("1200\u00D7630"), QSize(1200, 630)},
    {QStringLiteral("1080\u00D71080"), QSize(1080, 1080)},
}};

AreaSelectionController::AreaSelectionController(bool freeze, bool showActions, QString hint, bool adjustable,
                                                 bool allowWindowSwitch,
                                                 std::optional<InitialSelection> initialSelection,
                                                 std::function<void(const Outcome&)> onComplete)
    : m_freeze(freeze), m_showActions(showActions), m_hint(std::move(hint)), m_adjustable(adjustable),
      m_allowWindowSwitch(allowWindowSwitch), m_initialSelection(initialSelection),
      m_onComplete(std::move(onComplete)) {}

AreaSelectionController::~AreaSelectionController() {
    if (m_keyMonitor) qApp->removeEventFilter(this);
    if (m_actionBar) m_actionBar->close();
    if (m_sizeEntry) m_sizeEntry->close();
    for (auto& w : m_windows)
        if (w) w->close();
}

QCoro::Task<> AreaSelectionController::begin() {
    QPointer<AreaSelectionController> self(this);
    const std::vector<DisplayInfo> displays = ScreenSource::current().displays();
    for (QScreen* screen : QGuiApplication::screens()) {
        const quint32 id = Displays::idOf(screen);
        auto it = std::find_if(displays.begin(), displays.end(), [&](const DisplayInfo& d) { return d.id == id; });
        if (it == displays.end()) continue;
        const DisplayInfo display = *it;
        // The display's picture backs the overlay either way: frozen, it is
        // also the magnifier's source and the final crop.
        QImage picture;
        try {
            picture = co_await ScreenCaptureService::shared().captureDisplay(display, true, false);
        } catch (const std::exception& e) {
            qWarning("Framelux: display picture for the selection failed: %s", e.what());
        }
        if (!self || m_finished) co_return;
        Target target{screen, display, std::nullopt};
        if (m_freeze && !picture.isNull()) target.frozen = picture;
        m_targets[id] = target;
        auto* view = new SelectionView(target, m_hint, this, m_freeze ? QImage() : picture);
        m_windows.emplace_back(view);
        view->show();
        view->raise();
    }
    if (m_windows.empty()) {
        finish(Outcome::cancelled());
        co_return;
    }
    for (SelectionView* v : selectionViews()) v->setAdjustable(m_adjustable);

    SelectionView* key = nullptr;
    const QPoint mouse = QCursor::pos();
    for (SelectionView* v : selectionViews())
        if (v->geometry().contains(mouse)) {
            key = v;
            break;
        }
    if (m_initialSelection) {
        for (SelectionView* v : selectionViews()) {
            if (v->target().display.id != m_initialSelection->displayID) continue;
            QRectF bounds(v->rect());
            if (bounds.isEmpty() && v->target().screen) bounds = QRectF(QPointF(), v->target().screen->geometry().size());
            const QRectF r = m_initialSelection->rect.intersected(bounds);
            if (bigEnough(r)) v->setCommittedRect(r);
            key = v;
        }
    }
    if (key) makeKey(key);
    qApp->installEventFilter(this);
    m_keyMonitor = true;
}

void AreaSelectionController::makeKey(SelectionView* view) {
    view->raise();
    view->setFocus();
    grabKeyboardSoon(view);
}

ActionBarPanel* AreaSelectionController::actionBar() const { return m_actionBar; }
AreaSelectionController::SizeEntryPanel* AreaSelectionController::sizeEntry() const { return m_sizeEntry; }

std::vector<SelectionView*> AreaSelectionController::selectionViews() const {
    std::vector<SelectionView*> views;
    for (const auto& w : m_windows)
        if (w) views.push_back(w);
    return views;
}

SelectionView* AreaSelectionController::firstCommittedView() const {
    for (SelectionView* v : selectionViews())
        if (v->committedRect()) return v;
    return nullptr;
}

bool AreaSelectionController::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    // Each key event passes the window first and then its widget: act once.
    if (!watched->isWindowType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space) {
        for (SelectionView* v : selectionViews()) v->setSpaceDown(type == QEvent::KeyPress);
        return true;
    }
    if (type != QEvent::KeyPress) return false;
    if (m_sizeEntry) return false; // the panel takes its own keys
    const bool shift = key->modifiers() & Qt::ShiftModifier;
    // Keys are matched by where they sit on the keyboard, as the shortcuts
    // are: "1" to "4" are the digit row's first keys and W the key right of
    // Tab's row start, whatever the layout prints on them (AZERTY types "&"
    // and "Z" there). A key event without a hardware key falls back to its
    // character.
    std::optional<quint16> position = KeyMap::keyCodeForPosition(key->nativeScanCode());
    if (!position) position = KeyMap::keyCodeForQtKey(key->key());
    if (!position) return false;
    switch (*position) {
    case kEscapeKey: finish(Outcome::cancelled()); return true;
    case kWKey:
        if (!m_allowWindowSwitch) return false;
        finish(Outcome::switchToWindowPicker());
        return true;
    case kReturnKey:
    case kKeypadEnterKey: confirm(); return true;
    case kSKey: showSizeEntry(); return true;
    case kDigitKeys[0]:
    case kDigitKeys[1]:
    case kDigitKeys[2]:
    case kDigitKeys[3]: {
        const auto preset = std::find(std::begin(kDigitKeys), std::end(kDigitKeys), *position) - std::begin(kDigitKeys);
        applySize(QSizeF(sizePresets[size_t(preset)].size));
        return true;
    }
    case kLeftKey:
    case kRightKey:
    case kDownKey:
    case kUpKey: {
        SelectionView* v = firstCommittedView();
        if (!v) return false;
        const double step = shift ? 10 : 1;
        const quint16 k = *position;
        v->nudge(k == kLeftKey ? -step : k == kRightKey ? step : 0, k == kUpKey ? -step : k == kDownKey ? step : 0);
        return true;
    }
    default: return false;
    }
}

void AreaSelectionController::endWith(const QRectF& rect, const Target& target) {
    if (m_finished) return;
    if (!bigEnough(rect))
        finish(Outcome::cancelled());
    else if (m_showActions)
        showActionBar(rect, target);
    else
        finish(Outcome::selected(rect, target));
}

void AreaSelectionController::confirm() {
    if (SelectionView* v = firstCommittedView()) {
        endWith(*v->committedRect(), v->target());
        return;
    }
    QScreen* screen = Coords::screenUnderMouse();
    auto it = m_targets.find(Displays::idOf(screen));
    if (it == m_targets.end()) return;
    endWith(QRectF(QPointF(), screen->geometry().size()), it->second);
}

void AreaSelectionController::applySize(const QSizeF& size) {
    QScreen* screen = Coords::screenUnderMouse();
    if (!screen || !m_targets.count(Displays::idOf(screen))) return;
    SelectionView* view = nullptr;
    for (SelectionView* v : selectionViews())
        if (v->target().display.id == Displays::idOf(screen)) view = v;
    if (!view) return;
    const double scale =
        Defaults::shared().boolean(QStringLiteral("downscaleRetina")) ? 1.0 : screen->devicePixelRatio();
    const double w = size.width() / scale, h = size.height() / scale;
    const QRectF frame(screen->geometry());
    if (w > frame.width() || h > frame.height() || w < 4 || h < 4) {
        Toast::show(QStringLiteral("That size does not fit on this display"), 2.2);
        return;
    }
    // Centred on the pointer, with its corner on a whole pixel of the
    // screen: half a pixel off, the capture would take one more on each
    // axis whose size is odd.
    const double pixel = 1.0 / screen->devicePixelRatio();
    const auto onPixel = [pixel](double v) { return std::round(v / pixel) * pixel; };
    const QPointF pointer = QPointF(QCursor::pos()) - frame.topLeft();
    const double x = std::max(0.0, std::min(frame.width() - w, onPixel(pointer.x() - w / 2)));
    const double y = std::max(0.0, std::min(frame.height() - h, onPixel(pointer.y() - h / 2)));
    const QRectF r(x, y, w, h);
    if (!view->adjustable()) {
        endWith(r, view->target());
        return;
    }
    QRectF bounds(view->rect());
    if (bounds.isEmpty()) bounds = QRectF(QPointF(), frame.size());
    view->setCommittedRect(r.intersected(bounds));
}

void AreaSelectionController::showSizeEntry() {
    if (m_sizeEntry || m_windows.empty() || m_finished) return;
    const auto views = selectionViews();
    if (views.empty()) return;
    QPointer<AreaSelectionController> weak(this);
    auto* panel = new SizeEntryPanel(views.front()->target().screen, [weak](std::optional<QSizeF> size) {
        if (!weak) return;
        weak->dismissSizeEntry();
        if (size) weak->applySize(*size);
    });
    panel->setAttribute(Qt::WA_DeleteOnClose);
    m_sizeEntry = panel;
    panel->show();
    panel->raise();
    grabKeyboardSoon(panel);
    panel->takeKeyboard();
}

void AreaSelectionController::dismissSizeEntry() {
    if (m_sizeEntry) {
        if (QWindow* w = m_sizeEntry->windowHandle()) w->setKeyboardGrabEnabled(false);
        m_sizeEntry->hide();
        m_sizeEntry->deleteLater();
        m_sizeEntry = nullptr;
    }
    const auto views = selectionViews();
    if (!views.empty() && !m_finished) makeKey(views.front());
}

void AreaSelectionController::showActionBar(const QRectF& rect, const Target& target) {
    if (m_finished) return;
    if (m_actionBar) {
        m_actionBar->hide();
        m_actionBar->deleteLater();
    }
    QPointer<AreaSelectionController> weak(this);
    auto* bar = new ActionBarPanel(rect, target, [weak, rect, target](std::optional<SelectionAction> choice) {
        if (!weak) return;
        weak->finish(choice ? Outcome::chosen(*choice, rect, target) : Outcome::cancelled());
    });
    m_actionBar = bar;
    bar->show();
    bar->raise();
}

void AreaSelectionController::finish(const Outcome& outcome) {
    if (m_finished) return;
    m_finished = true;
    if (m_keyMonitor) {
        qApp->removeEventFilter(this);
        m_keyMonitor = false;
    }
    if (m_actionBar) {
        m_actionBar->hide();
        m_actionBar->deleteLater();
        m_actionBar = nullptr;
    }
    if (m_sizeEntry) {
        m_sizeEntry->hide();
        m_sizeEntry->deleteLater();
        m_sizeEntry = nullptr;
    }
    for (auto& w : m_windows)
        if (w) {
            if (QWindow* handle = w->windowHandle()) handle->setKeyboardGrabEnabled(false);
            w->hide();
            w->deleteLater();
        }
    m_windows.clear();
    auto done = std::move(m_onComplete); // the creator may release this session
    if (done) done(outcome);
}
