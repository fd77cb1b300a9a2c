#include "Editor/EditorToolbar.h"

#include "Editor/AnnotationCanvasView.h"
#include "Editor/CombinePopover.h"
#include "Editor/EditorCommands.h"
#include "Editor/EditorModel.h"
#include "Editor/TransformPopovers.h"
#include "Platform/PlatformWords.h"
#include "Platform/SystemSymbols.h"
#include "Platform/LabelText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

namespace {

constexpr int kSymbolPixels = 16;

QImage symbolImage(const QString& symbol, const QColor& color, qreal dpr) {
    return SystemSymbols::tinted(symbol, kSymbolPixels, color, dpr);
}

QIcon symbolIcon(const QString& symbol, const QWidget* widget) {
    QPixmap pixmap = QPixmap::fromImage(
        symbolImage(symbol, widget->palette().color(QPalette::ButtonText), widget->devicePixelRatioF()));
    return QIcon(pixmap);
}

// One button of the tool strip: the tool's symbol centred on a rounded
// rectangle that is the accent colour at 28% while the tool is chosen (and
// a faint wash while the pointer is over it or it is pressed).
class ToolStripButton final : public QAbstractButton {
public:
    ToolStripButton(QString symbol, QWidget* parent) : QAbstractButton(parent), m_symbol(std::move(symbol)) {
        setCheckable(true);
        setFixedSize(EditorToolbar::kToolButtonSize);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
    }
    void dropCache() {
        m_image = QImage();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 6, 6);
        if (isChecked()) {
            QColor accent = palette().color(QPalette::Highlight);
            accent.setAlphaF(0.28f);
            p.fillPath(background, accent);
        } else if (isDown() || underMouse()) {
            QColor wash = palette().color(QPalette::WindowText);
            wash.setAlphaF(isDown() ? 0.14f : 0.07f);
            p.fillPath(background, wash);
        }
        const qreal dpr = devicePixelRatioF();
        if (m_image.isNull() || m_image.devicePixelRatio() != dpr)
            m_image = symbolImage(m_symbol, palette().color(QPalette::WindowText), dpr);
        const QSizeF size = QSizeF(m_image.size()) / dpr;
        p.drawImage(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), m_image);
    }

private:
    QString m_symbol;
    QImage m_image;
};

// A borderless button that opens its menu below itself without blocking
// (a menu run in a nested event loop would hold up every other window).
class MenuButton final : public QToolButton {
public:
    explicit MenuButton(QWidget* parent) : QToolButton(parent) {
        setAutoRaise(true);
        setPopupMode(QToolButton::InstantPopup);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        QMenu* items = menu();
        if (event->button() != Qt::LeftButton || !items) return QToolButton::mousePressEvent(event);
        event->accept();
        if (items->isVisible()) return items->hide();
        items->popup(mapToGlobal(QPoint(0, height())));
    }
};

QFrame* verticalDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    line->setFixedHeight(20);
    return line;
}

// Return and Enter without Ctrl, Alt or Super.
bool isReturnKey(const QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers others =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return (key == Qt::Key_Return || key == Qt::Key_Enter) && !others;
}

// A widget that takes typed text keeps its Return.
bool takesText(const QWidget* widget) {
    return widget && (widget->inherits("QLineEdit") || widget->inherits("QAbstractSpinBox") ||
                      widget->inherits("QTextEdit") || widget->inherits("QPlainTextEdit") ||
                      widget->inherits("QComboBox"));
}

} // namespace

EditorToolbar::EditorToolbar(std::shared_ptr<EditorModel> model, AnnotationCanvasView* canvas, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)), m_canvas(canvas), m_tools(allCases<EditorTool>()) {
    setObjectName(QStringLiteral("editorToolbar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    buildToolStrip();
    row->addWidget(verticalDivider(this), 0, Qt::AlignVCenter);
    buildTransformMenu();
    row->addStretch(1);
    buildOutputControls();

    connect(m_model.get(), &EditorModel::changed, this, &EditorToolbar::refresh);
    refresh();
    // Return that nothing in the window takes performs Done.
    if (QWidget* w = window(); w && w != this) w->installEventFilter(this);
}

EditorToolbar::~EditorToolbar() {
    // The popovers go first: a visible one reports its hiding to this
    // toolbar, which must still be whole then.
    delete m_resize;
    delete m_expand;
    delete m_combine;
}

QString EditorToolbar::toolHelp(EditorTool tool) {
    return EditorTools::label(tool) + QStringLiteral(" (") + EditorTools::shortcutKey(tool) + QLatin1Char(')');
}

void EditorToolbar::buildToolStrip() {
    m_toolGroup = new QButtonGroup(this);
    m_toolGroup->setExclusive(true);
    for (EditorTool tool : m_tools) {
        auto* b = new ToolStripButton(EditorTools::symbol(tool), this);
        b->setObjectName(QStringLiteral("tool.") + toRaw(tool));
        b->setToolTip(toolHelp(tool));
        b->setAccessibleName(EditorTools::label(tool));
        m_toolGroup->addButton(b, int(tool));
        m_toolButtons << b;
        layout()->addWidget(b);
        connect(b, &QAbstractButton::clicked, this, [this, tool] { command([this, tool] { m_model->setTool(tool); }); });
    }
}

void EditorToolbar::buildTransformMenu() {
    m_transform = new MenuButton(this);
    m_transform->setObjectName(QStringLiteral("transformMenu"));
    m_transform->setFixedWidth(40);
    m_transform->setToolTip(QStringLiteral("Rotate, flip, resize, expand canvas, combine images"));
    m_symbolButtons.emplace_back(m_transform, QStringLiteral("crop.rotate"));
    m_transformMenu = new QMenu(m_transform);
    m_transformMenu->setObjectName(QStringLiteral("transformItems"));
    auto add = [this](const char* name, const QString& text, std::function<void()> fn) {
        QAction* a = m_transformMenu->addAction(labelText(text));
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [this, fn = std::move(fn)] { command(fn); });
    };
    add("rotateRight", QStringLiteral("Rotate Right"), [this] { m_model->rotate(true); });
    add("rotateLeft", QStringLiteral("Rotate Left"), [this] { m_model->rotate(false); });
    m_transformMenu->addSeparator();
    add("flipHorizontal", QStringLiteral("Flip Horizontal"), [this] { m_model->flip(true); });
    add("flipVertical", QStringLiteral("Flip Vertical"), [this] { m_model->flip(false); });
    m_transformMenu->addSeparator();
    add("resizeImage", QStringLiteral("Resize Image…"), [this] { setShowResize(true); });
    add("expandCanvas", QStringLiteral("Expand Canvas…"), [this] { setShowExpand(true); });
    add("combineImages", QStringLiteral("Combine with Images…"), [this] { setShowCombine(true); });
    m_transformMenu->addSeparator();
    add("removeBackground", QStringLiteral("Remove Background"), [this] { m_model->removeBackground(); });
    m_transform->setMenu(m_transformMenu);
    layout()->addWidget(m_transform);

    // The popovers hang from the transform button; their own closing
    // (Escape, a click outside, Apply) clears their flags.
    m_resize = new ResizePopover(m_model, this);
    m_expand = new ExpandCanvasPopover(m_model, this);
    m_combine = new CombinePopover(m_model, this);
    connect(m_resize, &ToolbarPopover::presentedChanged, this, [this](bool on) { m_showResize = on; });
    connect(m_expand, &ToolbarPopover::presentedChanged, this, [this](bool on) { m_showExpand = on; });
    connect(m_combine, &ToolbarPopover::presentedChanged, this, [this](bool on) { m_showCombine = on; });
}

void EditorToolbar::buildOutputControls() {
    m_undo = symbolButton(QStringLiteral("arrow.uturn.backward"), platformText(QStringLiteral("Undo (\u2318Z)")));
    m_undo->setObjectName(QStringLiteral("undo"));
    connect(m_undo, &QPushButton::clicked, this, [this] { command([this] { m_model->undo(); }); });
    m_redo = symbolButton(QStringLiteral("arrow.uturn.forward"), platformText(QStringLiteral("Redo (\u21E7\u2318Z)")));
    m_redo->setObjectName(QStringLiteral("redo"));
    connect(m_redo, &QPushButton::clicked, this, [this] { command([this] { m_model->redo(); }); });
    layout()->addWidget(verticalDivider(this));

    m_copy = new QPushButton(QStringLiteral("Copy"), this);
    m_copy->setObjectName(QStringLiteral("copy"));
    m_copy->setToolTip(platformText(QStringLiteral("Copy to clipboard (\u2318C)")));
    m_copy->setFocusPolicy(Qt::NoFocus);
    m_copy->setAutoDefault(false);
    connect(m_copy, &QPushButton::clicked, this, &EditorToolbar::copy);
    layout()->addWidget(m_copy);

    m_save = new MenuButton(this);
    m_save->setObjectName(QStringLiteral("saveMenu"));
    m_save->setText(QStringLiteral("Save"));
    m_save->setFixedWidth(64);
    m_save->setToolTip(QStringLiteral("Save the image, or a .framelux project you can edit later"));
    m_saveMenu = new QMenu(m_save);
    m_saveMenu->setObjectName(QStringLiteral("saveItems"));
    // The keys are labels: with the menu closed the canvas runs them.
    auto add = [this](const char* name, const QString& text, QKeySequence key, std::function<void()> fn) {
        QAction* a = m_saveMenu->addAction(labelText(text));
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetShortcut);
        connect(a, &QAction::triggered, this, [this, fn = std::move(fn)] { command(fn); });
    };
    add("saveImageAs", QStringLiteral("Save Image As…"), QKeySequence(Qt::CTRL | Qt::Key_S),
        [this] { EditorCommands::run(m_model, &EditorModel::saveViaPanel); });
    add("saveProject", QStringLiteral("Save Editable Project…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
        [this] { EditorCommands::run(m_model, &EditorModel::exportProject); });
    m_saveMenu->addSeparator();
    add("print", QStringLiteral("Print…"), QKeySequence(Qt::CTRL | Qt::Key_P), [this] { EditorCommands::print(*m_model); });
    m_saveMenu->addSeparator();
    QAction* note = m_saveMenu->addAction(QStringLiteral("Projects keep every object editable. Reopen them from History."));
    note->setObjectName(QStringLiteral("projectsNote"));
    note->setEnabled(false);
    m_save->setMenu(m_saveMenu);
    layout()->addWidget(m_save);

    m_pin = symbolButton(QStringLiteral("pin"), QStringLiteral("Pin to screen"));
    m_pin->setObjectName(QStringLiteral("pin"));
    connect(m_pin, &QPushButton::clicked, this, &EditorToolbar::pin);
    m_extractText = symbolButton(QStringLiteral("text.viewfinder"), QStringLiteral("Extract all text (OCR)"));
    m_extractText->setObjectName(QStringLiteral("extractText"));
    connect(m_extractText, &QPushButton::clicked, this, [this] { command([this] { m_model->extractText(); }); });

    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setObjectName(QStringLiteral("done"));
    m_done->setToolTip(QStringLiteral("Save to your save location and close"));
    m_done->setFocusPolicy(Qt::NoFocus);
    PopoverStyle::makeProminent(m_done);
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &EditorToolbar::done);
    layout()->addWidget(m_done);
    refreshIcons();
}

QPushButton* EditorToolbar::symbolButton(const QString& symbol, const QString& help) {
    auto* b = new QPushButton(this);
    b->setToolTip(help);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    b->setIconSize(QSize(kSymbolPixels, kSymbolPixels));
    m_symbolButtons.emplace_back(b, symbol);
    layout()->addWidget(b);
    return b;
}

void EditorToolbar::refreshIcons() {
    for (const auto& [button, symbol] : m_symbolButtons) button->setIcon(symbolIcon(symbol, button));
    for (QAbstractButton* b : std::as_const(m_toolButtons)) static_cast<ToolStripButton*>(b)->dropCache();
}

void EditorToolbar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refreshIcons();
}

void EditorToolbar::refresh() {
    // setChecked and setEnabled do nothing when the state is the same, so
    // a model change during a drag costs no repaint here.
    if (QAbstractButton* b = toolButton(m_model->tool()); b && !b->isChecked()) b->setChecked(true);
    m_undo->setEnabled(m_model->canUndo());
    m_redo->setEnabled(m_model->canRedo());
}

void EditorToolbar::command(const std::function<void()>& fn) {
    if (m_canvas) m_canvas->commitTextEditing();
    fn();
    // A command that changed nothing published still may have moved a stack.
    refresh();
}

void EditorToolbar::setShowResize(bool on) {
    if (on) m_resize->present(m_transform);
    else m_resize->dismiss();
}

void EditorToolbar::setShowExpand(bool on) {
    if (on) m_expand->present(m_transform);
    else m_expand->dismiss();
}

void EditorToolbar::setShowCombine(bool on) {
    if (on) m_combine->present(m_transform);
    else m_combine->dismiss();
}

void EditorToolbar::copy() {
    command([this] { EditorCommands::run(m_model, &EditorModel::copyToClipboard); });
}

void EditorToolbar::print() {
    command([this] { EditorCommands::print(*m_model); });
}

void EditorToolbar::pin() {
    command([this] { EditorCommands::pin(*m_model); });
}

void EditorToolbar::done() {
    command([this] { EditorCommands::run(m_model, &EditorModel::done); });
}

bool EditorToolbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isReturnKey(key) && !key->isAutoRepeat() && !takesText(QApplication::focusWidget())) {
            done();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
