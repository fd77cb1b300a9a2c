#include "Recording/VideoEditorWindow.h"
#include "Main/MainMenu.h"

#include "Platform/Background.h"

#include "Editor/EditorWindowController.h"
#include "Platform/Task.h"
#include "Recording/MoviePlayer.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditor/AudioSection.h"
#include "Recording/VideoEditor/CaptionEditor.h"
#include "Recording/VideoEditor/CaptionsSection.h"
#include "Recording/VideoEditor/ExportBar.h"
#include "Recording/VideoEditor/PointerSection.h"
#include "Recording/VideoEditor/TimelineCard.h"
#include "Recording/VideoEditor/VideoEditorView.h"
#include "Recording/VideoEditor/VideoInspector.h"
#include "Recording/VideoEditor/ZoomSection.h"
#include "Recording/VideoEditorModel.h"
#include "Shell/Permissions.h"
#include "Shell/Toast.h"
#include "WebService/Usage.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QList<VideoEditorWindow*>& openWindows() {
    static QList<VideoEditorWindow*> list;
    return list;
}

void closeAllAtQuit() {
    static bool connected = false;
    if (connected || !qApp) return;
    connected = true;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { VideoEditorWindowController::closeAll(); });
}

QCoro::Task<> openWhenRead(QString path) {
    // Background work holds still from here until the window shows.
    auto opening = std::make_unique<Background::Pause>();
    // A studio sidecar can be megabytes: read it off the GUI thread, so the
    // window's first paint already has its look.
    auto read = runBlocking([path] {
        QString why;
        std::optional<RecordingTimeline> timeline = TimelineStore::load(path, &why);
        return std::pair{std::move(timeline), why};
    });
    auto [timeline, why] = co_await std::move(read);
    auto* window = new VideoEditorWindow(VideoEditorModel::create(path, std::move(timeline)));
    Background::pauseWhileOpening(window);
    opening.reset();
    openWindows().append(window);
    bringToFront(window);
    // The movie opens all the same; its captions, clicks and zooms stay in
    // the sidecar, which a later save moves aside rather than overwrites.
    if (!why.isEmpty()) Toast::show(QStringLiteral("Timeline not read: ") + why, 4);
}

} // namespace

VideoEditorWindow::VideoEditorWindow(std::shared_ptr<VideoEditorModel> model)
    : m_model(std::move(model)), m_view(new VideoEditorView(*m_model, this)) {
    setWindowTitle(QStringLiteral("Framelux · Video Editor"));
    m_view->setTimelineCard(new TimelineCard(*m_model));
    auto* inspector = new VideoInspector(*m_model);
    inspector->setSection(VideoInspector::Section::pointer, new PointerSection(*m_model));
    inspector->setSection(VideoInspector::Section::zoom, new ZoomSection(*m_model));
    auto* captions = new CaptionsSection(*m_model);
    // "Edit Captions…" opens the caption editor over this window.
    connect(captions, &CaptionsSection::editRequested, this, [this] { CaptionEditor::open(m_model, this); });
    inspector->setSection(VideoInspector::Section::captions, captions);
    inspector->setSection(VideoInspector::Section::audio, new AudioSection(*m_model));
    inspector->setExportBar(new ExportBar(*m_model));
    m_view->setInspector(inspector);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    MainMenu::attach(this);
    setMinimumSize(kMinimumSize);
    // Never restored: every window opens at the same size, centred.
    QRect frame(QPoint(), kContentSize);
    if (QScreen* screen = EditorWindowController::mainScreen()) {
        frame.moveCenter(screen->availableGeometry().center());
        setScreen(screen);
    }
    setGeometry(frame);
}

VideoEditorWindow::~VideoEditorWindow() {
    // The views go before the model and the player they show.
    delete m_view;
}

void VideoEditorWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) runClosePath();
}

void VideoEditorWindow::runClosePath() {
    if (m_closed) return;
    m_closed = true;
    // Caption edits still waiting for their pause are written now.
    m_model->flushCaptions(false);
    m_model->player().pause();
    m_model->player().stop();
    openWindows().removeAll(this);
    hide();
    deleteLater();
}

namespace VideoEditorWindowController {

void open(const QString& path) {
    qInfo("Framelux: open movie %s", qPrintable(path));
    Usage::count(QStringLiteral("video.editor_open"));
    closeAllAtQuit();
    detach(openWhenRead(path));
}

QList<VideoEditorWindow*> windows() { return openWindows(); }

void closeAll() {
    const QList<VideoEditorWindow*> all = openWindows();
    // Quitting: the caption writes end before the app does.
    for (VideoEditorWindow* w : all) w->model().flushCaptions(true);
    for (VideoEditorWindow* w : all) w->runClosePath();
}

} // namespace VideoEditorWindowController
