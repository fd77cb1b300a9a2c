#include "Editor/AnnotationCanvasView.h"

#include "Editor/AnnotationRenderer.h"
#include "Editor/CropAspect.h"
#include "Editor/EditorCommands.h"
#include "Editor/EditorModel.h"
#include "Editor/FontChoices.h"
#include "Base/ScrollDelta.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace {

const QColor kSurroundColor = QColor::fromRgbF(0.16f, 0.16f, 0.16f);
constexpr double kFitMargin = 24;
constexpr double kMinFitScale = 0.02;
constexpr double kKeyZoomStep = 1.3;
constexpr double kCropSnapPoints = 10;
// The X server's Lock (Caps Lock) bit in a key event's modifier state.
constexpr quint32 kXLockMask = 1u << 1;

// The key's character with no modifier applied, lower-cased; empty for keys
// that have none the canvas uses.
QString plainCharacter(const QKeyEvent* event) {
    const int key = event->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar(u'a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return QString(QChar(u'0' + (key - Qt::Key_0)));
    switch (key) {
    case Qt::Key_Plus: return QStringLiteral("+");
    case Qt::Key_Equal: return QStringLiteral("=");
    case Qt::Key_Minus: return QStringLiteral("-");
    default: return {};
    }
}

bool isDeleteKey(int key) { return key == Qt::Key_Backspace || key == Qt::Key_Delete; }

double signedLength(double length, double direction) { return direction < 0 ? -length : length; }

} // namespace

AnnotationCanvasView::AnnotationCanvasView(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(1, 1);
    // A change notice schedules a repaint on a later turn of the event loop;
    // the connection ends with the view.
    connect(m_model.get(), &EditorModel::changed, this, [this] { update(); }, Qt::QueuedConnection);
    // The picture of the settled scene goes stale at once.
    connect(m_model.get(), &EditorModel::changed, this,
            [this](EditorModel::Property property) { m_sceneCache.modelChanged(property); });
}

AnnotationCanvasView::~AnnotationCanvasView() = default;

// --- geometry -------------------------------------------------------------

double AnnotationCanvasView::fitScale() const {
    const QSizeF content = m_model->contentSize();
    if (!(content.width() > 0) || !(content.height() > 0)) return 1;
    const QRectF inset = QRectF(rect()).adjusted(kFitMargin, kFitMargin, -kFitMargin, -kFitMargin);
    const double fit = std::min(inset.width() / content.width(), inset.height() / content.height());
    return std::clamp(fit, kMinFitScale, 1.0);
}

void AnnotationCanvasView::recomputeTransform() {
    const QSizeF content = m_model->contentSize();
    if (!(content.width() > 0) || !(content.height() > 0)) return;
    m_viewScale = fitScale() * m_zoom;
    m_contentOrigin = QPointF(m_panOffset.x() + (width() - content.width() * m_viewScale) * 0.5,
                              m_panOffset.y() + (height() - content.height() * m_viewScale) * 0.5);
}

void AnnotationCanvasView::setZoom(double z, QPointF p) {
    recomputeTransform();
    const double s0 = m_viewScale;
    const QPointF origin = m_contentOrigin;
    if (!std::isfinite(z)) return;
    m_zoom = std::min(std::max(z, kMinZoom), kMaxZoom);
    if (m_zoom <= 1.001) {
        m_zoom = 1;
        m_panOffset = QPointF();
    } else {
        const double s1 = fitScale() * m_zoom;
        const QSizeF content = m_model->contentSize();
        const QPointF centring(0.5 * (width() - content.width() * s1), 0.5 * (height() - content.height() * s1));
        m_panOffset = p - ((p - origin) / s0) * s1 - centring;
    }
    update();
}

void AnnotationCanvasView::resetZoom() {
    m_zoom = 1;
    m_panOffset = QPointF();
    update();
}

QPointF AnnotationCanvasView::imagePoint(QPointF v) const {
    const double padding = m_model->padding();
    return (v - m_contentOrigin) / m_viewScale - QPointF(padding, padding);
}

QPointF AnnotationCanvasView::viewPoint(QPointF i) const {
    const double padding = m_model->padding();
    return (i + QPointF(padding, padding)) * m_viewScale + m_contentOrigin;
}

// --- drawing --------------------------------------------------------------

void AnnotationCanvasView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    recomputeTransform();
    QTransform toView;
    toView.translate(m_contentOrigin.x(), m_contentOrigin.y());
    toView.scale(m_viewScale, m_viewScale);
    // The settled scene comes from the cache; what changes while the user
    // works is drawn over it.
    m_sceneCache.paint(painter, *this, size(), toView, kSurroundColor, *m_model);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setTransform(toView);
    AnnotationRenderer::drawTransient(painter, *m_model, m_model->selectedID(), m_model->draft(), true);
}

void AnnotationCanvasView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_editingField) setFocus(Qt::OtherFocusReason);
}

// --- zoom and pan input -----------------------------------------------------

bool AnnotationCanvasView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() != Qt::ZoomNativeGesture) break;
        setZoom(m_zoom * (1 + gesture->value()), gesture->position());
        return true;
    }
    case QEvent::ShortcutOverride: {
        // The canvas's own keys run here once, not also as a shortcut of
        // the application's menus.
        auto* key = static_cast<QKeyEvent*>(event);
        if (handlesShortcut(key)) {
            key->accept();
            return true;
        }
        break;
    }
    default: break;
    }
    return QWidget::event(event);
}

void AnnotationCanvasView::wheelEvent(QWheelEvent* event) {
    const QPointF delta = ScrollDelta::points(event);
    if (event->modifiers() & Qt::ControlModifier) {
        setZoom(m_zoom * (1 + delta.y() * 0.01), event->position());
        event->accept();
        return;
    }
    if (m_zoom > 1) {
        m_panOffset += delta;
        update();
        event->accept();
        return;
    }
    event->ignore();
}

void AnnotationCanvasView::startPan(QPointF viewPoint) {
    m_isPanning = true;
    m_lastPanViewPoint = viewPoint;
    setCursor(Qt::ClosedHandCursor);
}

void AnnotationCanvasView::endPan() {
    m_isPanning = false;
    if (m_spaceDown) setCursor(Qt::OpenHandCursor);
    else unsetCursor();
}

// --- pointer editing ----------------------------------------------------------

void AnnotationCanvasView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    press(event->position(), 1, event->modifiers());
}

// The second press of a double click arrives here instead of as a press.
void AnnotationCanvasView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    press(event->position(), 2, event->modifiers());
}

void AnnotationCanvasView::press(QPointF v, int clickCount, Qt::KeyboardModifiers modifiers) {
    commitTextEditing();
    if (m_spaceDown) {
        startPan(v);
        return;
    }
    recomputeTransform();
    const QPointF ip = imagePoint(v);
    m_dragStart = ip;
    m_lastDragPoint = ip;
    m_movingSelection = false;
    m_didPushMoveUndo = false;
    m_moveOriginal.reset();

    EditorModel& model = *m_model;
    const EditorTool tool = model.tool();
    switch (tool) {
    case EditorTool::select: pressSelect(ip, clickCount, modifiers & Qt::AltModifier); return;
    case EditorTool::text:
        m_pendingTextPoint = ip;
        beginTextEditing(std::nullopt);
        return;
    case EditorTool::emoji: {
        Annotation a = model.makeAnnotation(tool, ip, ip);
        a.text = model.emoji();
        model.addAnnotation(a);
        return;
    }
    case EditorTool::counter:
    case EditorTool::step: {
        Annotation a = model.makeAnnotation(tool, ip, ip);
        if (tool == EditorTool::counter) {
            a.number = model.nextCounter();
            model.setNextCounter(a.number + 1);
        } else {
            a.number = model.nextStep();
            model.setNextStep(a.number + 1);
        }
        model.addAnnotation(a);
        return;
    }
    default: {
        Annotation draft = model.makeAnnotation(tool, ip, ip);
        if (tool == EditorTool::freehand) draft.points = {ip};
        model.setDraft(draft);
        return;
    }
    }
}

std::optional<Annotation> AnnotationCanvasView::hit(QPointF ip) const {
    const QList<Annotation>& all = m_model->annotations();
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        if (it->bounds().adjusted(-kHitSlop, -kHitSlop, kHitSlop, kHitSlop).contains(ip)) return *it;
    return std::nullopt;
}

void AnnotationCanvasView::pressSelect(QPointF ip, int clickCount, bool duplicate) {
    EditorModel& model = *m_model;
    std::optional<Annotation> found = hit(ip);
    if (clickCount == 2 && found && found->tool == EditorTool::text) {
        model.setSelectedID(found->id);
        beginTextEditing(found);
        return;
    }
    if (!found) {
        model.setSelectedID(std::nullopt);
        return;
    }
    Annotation moved = *found;
    if (duplicate) {
        moved.id = QUuid::createUuid();
        model.addAnnotation(moved);
        m_didPushMoveUndo = true;
    } else {
        model.setSelectedID(moved.id);
    }
    m_moveOriginal = moved;
    m_movingSelection = true;
}

void AnnotationCanvasView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    const QPointF v = event->position();
    if (m_isPanning) {
        m_panOffset += v - m_lastPanViewPoint;
        m_lastPanViewPoint = v;
        update();
        return;
    }
    EditorModel& model = *m_model;
    const QPointF ip = imagePoint(v);
    const bool shift = event->modifiers() & Qt::ShiftModifier;

    const std::optional<QUuid>& selected = model.selectedID();
    const QList<Annotation>& all = model.annotations();
    qsizetype index = -1;
    if (m_movingSelection && selected && m_moveOriginal && m_dragStart) {
        for (qsizetype i = 0; i < all.size(); ++i)
            if (all[i].id == *selected) {
                index = i;
                break;
            }
    }
    if (index >= 0) {
        if (!m_didPushMoveUndo) {
            model.pushUndo();
            m_didPushMoveUndo = true;
        }
        QPointF d = ip - *m_dragStart;
        if (shift) {
            if (std::abs(d.x()) <= std::abs(d.y())) d.setX(0);
            else d.setY(0);
        }
        Annotation moved = *m_moveOriginal;
        moved.translate(d.x(), d.y());
        if (moved.id == *selected) {
            model.replaceAnnotation(moved);
        } else {
            QList<Annotation> list = all;
            list[index] = moved;
            model.setAnnotations(list);
        }
    } else if (std::optional<Annotation> draft = model.draft()) {
        if (draft->tool == EditorTool::freehand) {
            if (draft->points.isEmpty() || QLineF(draft->points.back(), ip).length() >= 2) {
                draft->points.append(ip);
                draft->p2 = ip;
                model.setDraft(draft);
            }
        } else {
            draft->p2 = constrainedEnd(*draft, ip, shift);
            model.setDraft(draft);
        }
    }
    m_lastDragPoint = ip;
}

void AnnotationCanvasView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    release(event->position(), event->modifiers() & Qt::ShiftModifier);
}

void AnnotationCanvasView::release(QPointF v, bool shift) {
    if (m_isPanning) {
        endPan();
        return;
    }
    EditorModel& model = *m_model;
    if (std::optional<Annotation> draft = model.draft()) {
        model.setDraft(std::nullopt);
        Annotation a = *draft;
        if (a.tool == EditorTool::freehand) {
            if (a.points.size() > 1) model.addAnnotation(a);
        } else {
            a.p2 = constrainedEnd(a, imagePoint(v), shift);
            const QRectF r = QRectF(a.p1, a.p2).normalized();
            switch (a.tool) {
            case EditorTool::highlight: {
                const QRectF snapped = model.snappedHighlightRect(r);
                if (snapped.width() >= 2 && snapped.height() >= 2) {
                    a.p1 = snapped.topLeft();
                    a.p2 = snapped.bottomRight();
                    model.addAnnotation(a);
                }
                break;
            }
            case EditorTool::crop:
                model.applyCrop(r);
                model.setTool(EditorTool::select);
                break;
            case EditorTool::arrow:
            case EditorTool::line:
            case EditorTool::rect:
            case EditorTool::ellipse:
            case EditorTool::blur:
            case EditorTool::spotlight:
                if (r.width() >= 3 || r.height() >= 3) model.addAnnotation(a);
                break;
            default: break;
            }
        }
    }
    m_dragStart.reset();
    m_lastDragPoint.reset();
    m_movingSelection = false;
    m_moveOriginal.reset();
}

QPointF AnnotationCanvasView::constrainedEnd(const Annotation& a, QPointF q, bool shift) const {
    const QPointF p = a.p1;
    const QPointF d = q - p;
    QPointF end = q;
    const std::optional<double> ratio =
        a.tool == EditorTool::crop ? CropAspects::ratio(m_model->cropAspect()) : std::nullopt;
    if (ratio) {
        const double w = std::max(std::abs(d.x()), *ratio * std::abs(d.y()));
        const double h = w / *ratio;
        end = QPointF(p.x() + signedLength(w, d.x()), p.y() + signedLength(h, d.y()));
    } else if (shift) {
        switch (a.tool) {
        case EditorTool::rect:
        case EditorTool::ellipse:
        case EditorTool::highlight:
        case EditorTool::blur:
        case EditorTool::spotlight:
        case EditorTool::crop: {
            const double s = std::max(std::abs(d.x()), std::abs(d.y()));
            end = QPointF(p.x() + signedLength(s, d.x()), p.y() + signedLength(s, d.y()));
            break;
        }
        case EditorTool::arrow:
        case EditorTool::line: {
            const double length = std::hypot(d.x(), d.y());
            if (length > 0) {
                const double step = M_PI / 4;
                const double angle = std::round(std::atan2(d.y(), d.x()) / step) * step;
                end = p + length * QPointF(std::cos(angle), std::sin(angle));
            }
            break;
        }
        default: break;
        }
    }
    if (a.tool == EditorTool::crop) {
        const double t = kCropSnapPoints / std::max(m_viewScale, 0.01);
        const QSizeF size = m_model->imageSize();
        double x = end.x(), y = end.y();
        if (std::abs(x) < t) x = 0;
        if (std::abs(x - size.width()) < t) x = size.width();
        if (std::abs(y) < t) y = 0;
        if (std::abs(y - size.height()) < t) y = size.height();
        end = QPointF(x, y);
    }
    return end;
}

// --- inline text ----------------------------------------------------------------

void AnnotationCanvasView::beginTextEditing(const std::optional<Annotation>& existing) {
    commitTextEditing();
    recomputeTransform();
    EditorModel& model = *m_model;
    const QPointF p = existing ? existing->p1 : m_pendingTextPoint;
    if (existing) m_pendingTextPoint = p;
    m_editingAnnotationID = existing ? std::optional<QUuid>(existing->id) : std::nullopt;
    const double s = (existing ? existing->fontSize : model.fontSize()) * m_viewScale;

    auto* field = new QLineEdit(this);
    field->setObjectName(QStringLiteral("inlineText"));
    field->setText(existing ? existing->text : QString());
    const std::optional<QString>& name = existing && existing->fontName ? existing->fontName : model.fontName();
    field->setFont(FontChoices::forDevice(FontChoices::font(name, std::max(s, 9.0)), *field));
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, existing ? existing->color : model.color());
    palette.setColor(QPalette::Base, QColor(0, 0, 0, 64));
    field->setPalette(palette);
    field->setFrame(true);

    const QPointF v = viewPoint(p);
    const double w = std::max(width() - v.x() - 30, 220.0);
    field->setGeometry(QRectF(v.x() - 2, v.y() - 3, w, s + 14).toRect());
    field->installEventFilter(this);
    connect(field, &QLineEdit::returnPressed, this, &AnnotationCanvasView::commitTextEditing);
    m_editingField = field;
    field->show();
    field->setFocus(Qt::OtherFocusReason);
}

bool AnnotationCanvasView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_editingField) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancelTextEditing();
        return true;
    }
    // Return ends the typing and goes no further (the window would take
    // it for Done).
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            commitTextEditing();
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        // Another window taking the focus leaves the text open; the field
        // losing it within the editor ends the typing.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            QMetaObject::invokeMethod(this, &AnnotationCanvasView::commitTextEditing, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void AnnotationCanvasView::commitTextEditing() {
    if (!m_editingField) return;
    QLineEdit* field = m_editingField;
    const QString text = field->text().trimmed();
    // Cleared first: removing the field moves the focus, which calls here again.
    m_editingField = nullptr;
    field->removeEventFilter(this);
    field->disconnect(this);
    field->hide();
    field->deleteLater();

    EditorModel& model = *m_model;
    if (!m_editingAnnotationID) {
        if (!text.isEmpty()) {
            Annotation a = model.makeAnnotation(EditorTool::text, m_pendingTextPoint, m_pendingTextPoint);
            a.text = text;
            model.addAnnotation(a);
        }
        focusCanvas();
        return;
    }
    const QUuid id = *m_editingAnnotationID;
    m_editingAnnotationID.reset();
    QList<Annotation> list = model.annotations();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id != id) continue;
        model.pushUndo();
        if (text.isEmpty()) {
            list.removeAt(i);
            if (model.selectedID() == id) model.setSelectedID(std::nullopt);
            model.setAnnotations(list);
        } else {
            Annotation edited = list[i];
            edited.text = text;
            model.replaceAnnotation(edited);
        }
        break;
    }
    focusCanvas();
}

void AnnotationCanvasView::cancelTextEditing() {
    if (QLineEdit* field = m_editingField) {
        m_editingField = nullptr;
        field->removeEventFilter(this);
        field->disconnect(this);
        field->hide();
        field->deleteLater();
    }
    m_editingAnnotationID.reset();
    focusCanvas();
}

void AnnotationCanvasView::focusCanvas() { setFocus(Qt::OtherFocusReason); }

// --- keys -------------------------------------------------------------------------

bool AnnotationCanvasView::handlesShortcut(const QKeyEvent* event) const {
    const int key = event->key();
    if (key == Qt::Key_Space || key == Qt::Key_Escape || isDeleteKey(key)) return true;
    if (!(event->modifiers() & Qt::ControlModifier)) return false;
    static const QStringList kCommandCharacters{"z", "c", "s", "d", "p", "0", "+", "=", "-"};
    return kCommandCharacters.contains(plainCharacter(event));
}

bool AnnotationCanvasView::runCommandKey(const QKeyEvent* event) {
    EditorModel& model = *m_model;
    const QString c = plainCharacter(event);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const QPointF centre = QRectF(rect()).center();
    if (c == QLatin1String("z")) {
        if (shift) model.redo();
        else model.undo();
    } else if (c == QLatin1String("c")) {
        EditorCommands::run(m_model, &EditorModel::copyToClipboard);
    } else if (c == QLatin1String("s")) {
        EditorCommands::run(m_model, shift ? &EditorModel::exportProject : &EditorModel::saveViaPanel);
    } else if (c == QLatin1String("d")) {
        model.duplicateSelected();
    } else if (c == QLatin1String("p")) {
        EditorCommands::print(model);
    } else if (c == QLatin1String("0")) {
        resetZoom();
    } else if (c == QLatin1String("+") || c == QLatin1String("=")) {
        setZoom(m_zoom * kKeyZoomStep, centre);
    } else if (c == QLatin1String("-")) {
        setZoom(m_zoom / kKeyZoomStep, centre);
    } else {
        return false;
    }
    return true;
}

void AnnotationCanvasView::keyPressEvent(QKeyEvent* event) {
    EditorModel& model = *m_model;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if ((modifiers & Qt::ControlModifier) && runCommandKey(event)) return;

    const int key = event->key();
    if (key == Qt::Key_Space) {
        if (!m_spaceDown) {
            m_spaceDown = true;
            if (!m_isPanning) setCursor(Qt::OpenHandCursor);
        }
        return;
    }
    if (isDeleteKey(key)) {
        model.deleteSelected();
        return;
    }
    if (key == Qt::Key_Escape) {
        model.setSelectedID(std::nullopt);
        model.setDraft(std::nullopt);
        update();
        return;
    }

    const bool capsLock = event->nativeModifiers() & kXLockMask;
    if (!capsLock && !(modifiers & ~Qt::ShiftModifier)) {
        const QString c = plainCharacter(event);
        for (EditorTool tool : allCases<EditorTool>()) {
            if (!c.isEmpty() && c == EditorTools::shortcutKey(tool).toLower()) {
                model.setTool(tool);
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

void AnnotationCanvasView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space) return QWidget::keyReleaseEvent(event);
    // X11 repeats a held key as release and press pairs.
    if (event->isAutoRepeat()) return;
    m_spaceDown = false;
    m_isPanning = false;
    unsetCursor();
}
