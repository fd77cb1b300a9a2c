#include "Overlay/SelectionPanels.h"
#include "Platform/Displays.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

constexpr Qt::WindowFlags kFloatingFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                           Qt::X11BypassWindowManagerHint;

// Rounded corners without a compositor: cut them out of the window.
void roundCorners(QWidget* w, const QRectF& shape, double radius) {
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    w->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// --- the bar's glyphs, drawn in a 22-point box ------------------------------

void drawGlyph(QPainter& p, int index, const QRectF& box) {
    p.save();
    p.translate(box.center());
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (index) {
    case 0: // camera
        p.drawRoundedRect(QRectF(-9, -5, 18, 12), 2.5, 2.5);
        p.drawRect(QRectF(-4, -8, 8, 3));
        p.drawEllipse(QPointF(0, 1), 3.5, 3.5);
        break;
    case 1: // two sheets
        p.drawRoundedRect(QRectF(-7, -8, 10, 13), 2, 2);
        p.drawRoundedRect(QRectF(-3, -4, 10, 13), 2, 2);
        break;
    case 2: // record
        p.drawEllipse(QPointF(0, 0), 8.5, 8.5);
        p.setBrush(QColor(255, 90, 80));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(0, 0), 4.5, 4.5);
        break;
    case 3: // a stack of pictures
        p.drawRoundedRect(QRectF(-8, -4, 14, 11), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(-5, -7), QPointF(9, -7), QPointF(9, 4)}));
        break;
    case 4: // text in a viewfinder
        p.drawPolyline(QPolygonF({QPointF(-9, -4), QPointF(-9, -9), QPointF(-4, -9)}));
        p.drawPolyline(QPolygonF({QPointF(4, -9), QPointF(9, -9), QPointF(9, -4)}));
        p.drawPolyline(QPolygonF({QPointF(-9, 4), QPointF(-9, 9), QPointF(-4, 9)}));
        p.drawPolyline(QPolygonF({QPointF(4, 9), QPointF(9, 9), QPointF(9, 4)}));
        p.drawLine(QPointF(-4, -3), QPointF(4, -3));
        p.drawLine(QPointF(-4, 0.5), QPointF(4, 0.5));
        p.drawLine(QPointF(-4, 4), QPointF(1, 4));
        break;
    case 5: // up and down
        p.drawLine(QPointF(0, -9), QPointF(0, 9));
        p.drawPolyline(QPolygonF({QPointF(-4, -5), QPointF(0, -9), QPointF(4, -5)}));
        p.drawPolyline(QPolygonF({QPointF(-4, 5), QPointF(0, 9), QPointF(4, 5)}));
        break;
    case 6: // pin
        p.drawEllipse(QPointF(0, -4), 4.5, 4.5);
        p.drawLine(QPointF(0, 0.5), QPointF(0, 9));
        p.drawLine(QPointF(-6, 0.5), QPointF(6, 0.5));
        break;
    default: // cross
        p.drawLine(QPointF(-6, -6), QPointF(6, 6));
        p.drawLine(QPointF(-6, 6), QPointF(6, -6));
        break;
    }
    p.restore();
}

// Bar layout: 12 points of inset left and right, 8 above and below, buttons of
// 66 × 46 with 2 points between, a divider before Cancel.
constexpr int kButtonW = 66, kButtonH = 46, kSpacing = 2, kInsetX = 12, kInsetY = 8, kDividerW = 1;
constexpr int kBarW = kInsetX * 2 + 8 * kButtonW + 8 * kSpacing + kDividerW;
constexpr int kBarH = kInsetY * 2 + kButtonH;

QRectF barRect() {
    return QRectF((ActionBarPanel::panelWidth - kBarW) / 2.0, (ActionBarPanel::panelHeight - kBarH) / 2.0, kBarW,
                  kBarH);
}

} // namespace

// --- size entry --------------------------------------------------------------

AreaSelectionController::SizeEntryPanel::SizeEntryPanel(QScreen* screen,
                                                        std::function<void(std::optional<QSizeF>)> onDone)
    : QWidget(nullptr, kFloatingFlags), m_width(new QLineEdit(this)), m_height(new QLineEdit(this)),
      m_onDone(std::move(onDone)) {
    setWindowTitle(QStringLiteral("Exact size in pixels"));
    setFixedSize(300, 96);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setStyleSheet(QStringLiteral("QLabel { color: white; } QLineEdit { background: rgba(255,255,255,30); color: white;"
                                 " border: 1px solid rgba(255,255,255,70); border-radius: 5px; padding: 2px; }"));
    // Widget coordinates are top-left; the layout figures are measured from the bottom.
    auto place = [this](QWidget* w, int x, int yFromBottom, int width, int height) {
        w->setGeometry(x, 96 - yFromBottom - height, width, height);
    };
    auto* title = new QLabel(QStringLiteral("Exact size in pixels"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(12);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    place(title, 16, 62, 260, 18);
    m_width->setPlaceholderText(QStringLiteral("Width"));
    m_height->setPlaceholderText(QStringLiteral("Height"));
    m_width->setAlignment(Qt::AlignCenter);
    m_height->setAlignment(Qt::AlignCenter);
    m_width->setAccessibleName(QStringLiteral("Width"));
    m_height->setAccessibleName(QStringLiteral("Height"));
    place(m_width, 16, 28, 96, 24);
    place(m_height, 126, 28, 96, 24);
    auto* times = new QLabel(QStringLiteral("\u00D7"), this);
    times->setAlignment(Qt::AlignCenter);
    place(times, 112, 30, 14, 20);
    auto* applyButton = new QPushButton(QStringLiteral("Apply"), this);
    applyButton->setDefault(true);
    place(applyButton, 226, 26, 62, 28);
    connect(applyButton, &QPushButton::clicked, this, [this] { apply(); });
    // Return in a field reaches keyPressEvent: the fields pass it on.
    auto* foot = new QLabel(QStringLiteral("\u21A9 applies \u00B7 Esc closes"), this);
    QFont footFont = foot->font();
    footFont.setPixelSize(10);
    foot->setFont(footFont);
    foot->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150);"));
    place(foot, 16, 8, 260, 14);

    if (screen) {
        const QRect s = screen->geometry();
        move(s.center().x() + 1 - 150, s.center().y() + 1 - 48);
    }
    roundCorners(this, QRectF(0, 0, 300, 96), 12);
    OwnWindows::excludeFromCapture(this);
    QPointer<SizeEntryPanel> weak(this);
    QTimer::singleShot(0, this, [weak] {
        if (weak) weak->m_width->setFocus();
    });
}

void AreaSelectionController::SizeEntryPanel::takeKeyboard() {
    activateWindow();
    m_width->setFocus();
    if (QWindow* w = windowHandle()) w->setKeyboardGrabEnabled(true);
}

void AreaSelectionController::SizeEntryPanel::apply() {
    auto read = [](QLineEdit* field) {
        bool ok = false;
        const double v = field->text().trimmed().toDouble(&ok);
        return ok ? v : 0.0;
    };
    if (m_done) return;
    m_done = true;
    const double w = read(m_width), h = read(m_height);
    auto done = m_onDone; // the callback may delete this panel
    if (w >= 8 && h >= 8)
        done(QSizeF(w, h));
    else
        done(std::nullopt);
}

void AreaSelectionController::SizeEntryPanel::cancelOperation() {
    if (m_done) return;
    m_done = true;
    auto done = m_onDone;
    done(std::nullopt);
}

void AreaSelectionController::SizeEntryPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancelOperation();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        apply();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AreaSelectionController::SizeEntryPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(28, 28, 32, 240));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

// --- action bar --------------------------------------------------------------

ActionBarPanel::ActionBarPanel(const QRectF& rect, const AreaSelectionController::Target& target,
                               std::function<void(std::optional<SelectionAction>)> choose)
    : QWidget(nullptr, kFloatingFlags | Qt::WindowDoesNotAcceptFocus), m_choose(std::move(choose)) {
    setWindowTitle(QStringLiteral("Framelux actions"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setFixedSize(panelWidth, panelHeight);
    roundCorners(this, barRect(), 14);
    if (target.screen) move(position(rect, target.screen->geometry(), target.screen->availableGeometry()));
    OwnWindows::excludeFromCapture(this);
}

QPoint ActionBarPanel::position(const QRectF& rect, const QRect& screenFrame, const QRect& visibleFrame) {
    const QRectF S(screenFrame), V(visibleFrame);
    const QRectF g = rect.translated(S.topLeft());
    // Below the selection; above it when there is no room below, but never
    // closer than 8 points to the top of the visible frame.
    double top = g.bottom() + 12;
    if (top + panelHeight > V.bottom() - 8) top = std::max(V.top() + 8, g.top() - 12 - panelHeight);
    const double x = std::max(V.left() + 8, std::min(V.right() - panelWidth - 8, g.center().x() - panelWidth / 2.0));
    return QPointF(x, top).toPoint();
}

QRect ActionBarPanel::buttonRect(int index) {
    const QRectF bar = barRect();
    double x = bar.left() + kInsetX + index * (kButtonW + kSpacing);
    if (index == 7) x += kDividerW + kSpacing;
    return QRectF(x, bar.top() + kInsetY, kButtonW, kButtonH).toRect();
}

int ActionBarPanel::buttonAt(const QPoint& p) const {
    for (int i = 0; i < 8; ++i)
        if (buttonRect(i).contains(p)) return i;
    return -1;
}

void ActionBarPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(QColor(36, 36, 40, 235));
    p.drawRoundedRect(barRect().adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    QFont font = p.font();
    font.setPixelSize(10);
    font.setWeight(QFont::Medium);
    p.setFont(font);
    for (int i = 0; i < 8; ++i) {
        const QRect r = buttonRect(i);
        if (i == m_hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, m_pressed == i ? 60 : 30));
            p.drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 8, 8);
        }
        // Icon and label, centred as a column with 3 points between them.
        drawGlyph(p, i, QRectF(r.x(), r.y() + 4, r.width(), 22));
        p.setPen(Qt::white);
        const QString label = i < 7 ? SelectionActions::label(SelectionActions::all[size_t(i)]) : QStringLiteral("Cancel");
        p.drawText(QRectF(r.x(), r.y() + 29, r.width(), 14), Qt::AlignHCenter | Qt::AlignTop, label);
    }
    const QRect cancel = buttonRect(7);
    const double dx = cancel.left() - kSpacing / 2.0 - kDividerW;
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    p.drawLine(QPointF(dx, height() / 2.0 - 14), QPointF(dx, height() / 2.0 + 14));
}

void ActionBarPanel::mousePressEvent(QMouseEvent* event) {
    m_pressed = buttonAt(event->position().toPoint());
    update();
}

void ActionBarPanel::mouseMoveEvent(QMouseEvent* event) {
    const int hovered = buttonAt(event->position().toPoint());
    if (hovered != m_hovered) {
        m_hovered = hovered;
        update();
    }
}

void ActionBarPanel::leaveEvent(QEvent*) {
    m_hovered = -1;
    update();
}

void ActionBarPanel::mouseReleaseEvent(QMouseEvent* event) {
    const int index = buttonAt(event->position().toPoint());
    const bool clicked = index >= 0 && index == m_pressed;
    m_pressed = -1;
    update();
    if (!clicked) return;
    auto choose = m_choose; // the session closes this bar
    if (index < 7)
        choose(SelectionActions::all[size_t(index)]);
    else
        choose(std::nullopt);
}
