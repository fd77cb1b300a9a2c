#include "Editor/EditorWindow.h"
#include "Main/MainMenu.h"

#include "Editor/AnnotationCanvasView.h"
#include "Editor/EditorModel.h"
#include "Editor/EditorToolbar.h"
#include "Editor/EditorSidebar.h"
#include "Editor/EditorWindowController.h"
#include "Platform/Task.h"
#include "Settings/PresetStore.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QFrame* divider(QFrame::Shape shape, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

EditorWindow::EditorWindow(std::shared_ptr<EditorModel> model)
    : QWidget(nullptr, Qt::Window), m_model(std::move(model)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName(QStringLiteral("editorWindow"));
    setWindowTitle(EditorWindowController::title(*m_model));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    MainMenu::attach(this);

    // The editor toolbar goes here.
    m_toolbarSlot = new QWidget(this);
    m_toolbarSlot->setObjectName(QStringLiteral("toolbarSlot"));
    auto* toolbarLayout = new QHBoxLayout(m_toolbarSlot);
    toolbarLayout->setContentsMargins(10, 7, 10, 7);
    toolbarLayout->setSpacing(0);
    root->addWidget(m_toolbarSlot);
    root->addWidget(divider(QFrame::HLine, this));

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    m_canvas = new AnnotationCanvasView(m_model, this);
    m_canvas->setObjectName(QStringLiteral("canvas"));
    body->addWidget(m_canvas, 1);
    body->addWidget(divider(QFrame::VLine, this));
    // The inspector sidebar goes here.
    m_sidebarSlot = new QWidget(this);
    m_sidebarSlot->setObjectName(QStringLiteral("sidebarSlot"));
    m_sidebarSlot->setFixedWidth(kSidebarWidth);
    auto* sidebarLayout = new QVBoxLayout(m_sidebarSlot);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    m_sidebar = new EditorSidebar(m_model, PresetStore::shared(), m_sidebarSlot);
    sidebarLayout->addWidget(m_sidebar);
    body->addWidget(m_sidebarSlot);
    root->addLayout(body, 1);
    m_toolbar = new EditorToolbar(m_model, m_canvas, m_toolbarSlot);
    toolbarLayout->addWidget(m_toolbar);

    QScreen* screen = EditorWindowController::mainScreen();
    const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1440, 900);
    const QSize size = EditorWindowController::contentSize(m_model->baseImage().size(), m_model->scale(), visible);
    // On a screen too small for the minimum, the screen wins.
    setMinimumSize(kMinimumRootSize.boundedTo(size));
    resize(size);
    if (screen) setScreen(screen);
    move(visible.center() - QPoint(size.width() / 2, size.height() / 2));

    // Done closes the window (and so runs the close path).
    QPointer<EditorWindow> weak(this);
    m_model->onDone = [weak] {
        if (weak) weak->close();
    };
}

EditorWindow::~EditorWindow() = default;

void EditorWindow::keyPressEvent(QKeyEvent* event) {
    if ((event->modifiers() & Qt::ControlModifier) && m_canvas->runCommandKey(event)) return;
    QWidget::keyPressEvent(event);
}

void EditorWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) runClosePath();
}

void EditorWindow::runClosePath() {
    if (m_closed) return;
    m_closed = true;
    // Text still being typed is part of the edit.
    m_canvas->commitTextEditing();
    // The edit is written back as a project; the task keeps the model alive
    // after the window is gone.
    detach([](std::shared_ptr<EditorModel> model) -> QCoro::Task<> {
        QCoro::Task<> persist = model->persistProjectOnCloseIfNeeded();
        co_await persist;
    }(m_model));
    EditorWindowController::forget(this);
}
