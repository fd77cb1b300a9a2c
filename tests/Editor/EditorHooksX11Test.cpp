// The editor's hooks as the application installs them at launch: a window
// capture keeps an editable project beside it, and auto-beautify shapes the
// delivered file.

#include "Capture/CaptureCoordinator.h"
#include "Capture/CaptureTestSupport.h"
#include "Editor/Beautifier.h"
#include "Editor/EditorHooks.h"
#include "Editor/ProjectStore.h"
#include "Platform/X11Clients.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace inEditorHooksX11Test {

using namespace CaptureTest;
using namespace X11Clients;

TEST(EditorHooksX11, WindowCaptureKeepsAProjectAndAutoBeautifyShapesTheFile) {
    REQUIRE_X_SERVER();
    freshSettings();
    QDir(HistoryManager::shared().directory()).removeRecursively();
    QDir(ProjectStore::directory()).removeRecursively();
    Defaults::shared().set("filenameTemplate", "Hooked");
    Defaults::shared().set("windowShadow", false);
    Defaults::shared().set("autoBeautify", true);
    Defaults::shared().set("saveEditableProjects", true);
    EditorHooks::install();

    Clients clients;
    auto logo = clients.xlogo("Hooked app", "200x140+250+250");
    ASSERT_TRUE(logo);
    const quint32 id = logo->id;
    auto& coordinator = CaptureCoordinator::shared();
    coordinator.setWindowPickerRunner([id](CancellationToken) -> QCoro::Task<std::optional<CaptureCoordinator::PickedWindow>> {
        co_return CaptureCoordinator::PickedWindow{id, QGuiApplication::primaryScreen()};
    });
    QSignalSpy finished(&coordinator, &CaptureCoordinator::captureFinished);
    coordinator.captureWindow();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished.count() > 0; }, 20000));
    coordinator.setWindowPickerRunner({});
    Defaults::shared().set("autoBeautify", false);

    const QString file = HistoryManager::shared().directory() + "/Hooked.png";
    ASSERT_TRUE(QFileInfo::exists(file));
    const QSize frame = logo->frame.size().toSize();
    EXPECT_NE(identifySize(file), QString("%1x%2").arg(frame.width()).arg(frame.height()))
        << "the beautified file is larger than the window";

    const QString project = ProjectStore::directory() + "/Hooked.png.framelux";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFileInfo::exists(project); }, 20000));
    QProcess python;
    python.start("python3", {"-c", R"PY(
import plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
print(d['isWindowCapture'], 'backdropPNG' in d, d['annotations'], d['nextCounter'], d['nextStep'], d['sourceFileName'])
)PY", project});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), "True True [] 1 1 Hooked.png");

    // Quick Access's beautify makes a new, larger image.
    QImage source(120, 80, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::white);
    const std::optional<QImage> styled = Beautifier::withActivePreset(source);
    ASSERT_TRUE(styled);
    EXPECT_GT(styled->width(), source.width());
}

} // namespace inEditorHooksX11Test
