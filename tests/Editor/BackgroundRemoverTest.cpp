// Subject cut-out: the OpenCV masker on generated scenes with known masks,
// the cut-out image it makes, bad input, and the editor command (with a fake
// masker) for its toasts, undo and background rules.

#include "CutOutScenes.h"
#include "Editor/BackgroundRemover.h"
#include "Editor/EditorModel.h"
#include "Platform/Defaults.h"
#include "Platform/SubjectMasker.h"
#include "Settings/Prefs.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QColorSpace>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace inBackgroundRemoverTest {

using namespace CutOutScenes;

namespace {

QString toastText() { return Toast::panel() ? Toast::panel()->accessibleName() : QString(); }

BackgroundRemover::Failure failureOf(const QImage& image) {
    try {
        BackgroundRemover::cutOutBlocking(image, false);
    } catch (const BackgroundRemover::Error& e) {
        return e.failure();
    }
    ADD_FAILURE() << "no failure";
    return BackgroundRemover::Failure::failed;
}

// A fake masker: the left half of the picture, `subjects` subjects; it
// answers once released, and counts its calls.
struct FakeMasker {
    std::atomic<int> calls{0};
    std::atomic<bool> release{true};
    bool none = false;
    int subjects = 1;
    FakeMasker() {
        SubjectMasker::setMasker([this](const QImage& image) -> std::optional<SubjectMask> {
            ++calls;
            while (!release.load()) std::this_thread::yield();
            if (none) return std::nullopt;
            SubjectMask m;
            m.alpha = QImage(image.size(), QImage::Format_Grayscale8);
            m.alpha.fill(0);
            QPainter(&m.alpha).fillRect(QRect(0, 0, image.width() / 2, image.height()), Qt::white);
            m.subjects = subjects;
            m.extent = QRect(0, 0, image.width() / 2, image.height());
            return m;
        });
    }
    ~FakeMasker() { SubjectMasker::setMasker(nullptr); }
};

QImage photo() {
    QImage image(120, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(20, 120, 200));
    return image;
}

int usageOf(const QString& key) { return Defaults::shared().object("usageCounts").toMap().value(key).toInt(); }

} // namespace

TEST(SubjectMasker, FindsTheSubjectsOfGeneratedScenes) {
    struct Case {
        Backdrop backdrop;
        Subject subject;
        double minimumIoU;
    };
    const Case cases[] = {
        {Backdrop::flat, Subject::texturedShape, 0.9},  {Backdrop::gradient, Subject::figure, 0.9},
        {Backdrop::noisy, Subject::twoShapes, 0.9},     {Backdrop::busy, Subject::texturedShape, 0.75},
        {Backdrop::flat, Subject::none, 0},             {Backdrop::gradient, Subject::none, 0},
    };
    for (const Case& c : cases) {
        const Scene scene = make(c.backdrop, c.subject, QSize(400, 300));
        const std::optional<SubjectMask> mask = SubjectMasker::find(scene.image);
        if (c.subject == Subject::none) {
            EXPECT_FALSE(mask) << scene.name.toStdString();
            continue;
        }
        ASSERT_TRUE(mask) << scene.name.toStdString();
        EXPECT_EQ(mask->subjects, scene.subjects) << scene.name.toStdString();
        EXPECT_GE(iou(mask->alpha, scene.truth), c.minimumIoU) << scene.name.toStdString();
        // The extent holds the subjects, with little to spare.
        EXPECT_TRUE(mask->extent.adjusted(-2, -2, 2, 2).contains(scene.extent)) << scene.name.toStdString();
        EXPECT_LE(mask->extent.width() * mask->extent.height(), 1.25 * scene.extent.width() * scene.extent.height());
    }
}

TEST(BackgroundRemover, CutsOutAtFullSizeOrCroppedToTheSubjects) {
    const Scene scene = make(Backdrop::flat, Subject::twoShapes, QSize(400, 300));
    const auto full = BackgroundRemover::cutOutBlocking(scene.image, false);
    EXPECT_EQ(full.subjects, 2);
    EXPECT_EQ(full.image.size(), scene.image.size());
    EXPECT_EQ(full.image.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(full.image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(qAlpha(full.image.pixel(2, 2)), 0);
    const QPoint inside = scene.extent.topLeft() + QPoint(40, 60);
    ASSERT_EQ(scene.truth.pixelColor(inside).red(), 255);
    EXPECT_EQ(full.image.pixelColor(inside).alpha(), 255);
    EXPECT_EQ(full.image.pixelColor(inside).rgb(), scene.image.pixelColor(inside).rgb());
    EXPECT_GE(iou(full.image, scene.truth), 0.9);

    const auto cropped = BackgroundRemover::cutOutBlocking(scene.image, true);
    EXPECT_EQ(cropped.subjects, 2);
    EXPECT_NEAR(cropped.image.width(), scene.extent.width(), 4);
    EXPECT_NEAR(cropped.image.height(), scene.extent.height(), 4);
}

TEST(BackgroundRemover, BadInputGivesNoSubjectOrAResult) {
    using BackgroundRemover::Failure;
    EXPECT_EQ(failureOf(QImage()), Failure::noSubject);
    QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
    one.fill(Qt::red);
    EXPECT_EQ(failureOf(one), Failure::noSubject);
    QImage clear(300, 200, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    EXPECT_EQ(failureOf(clear), Failure::noSubject);
    EXPECT_EQ(failureOf(make(Backdrop::noisy, Subject::none, QSize(300, 200)).image), Failure::noSubject);

    // 20,000 pixels across: worked on at a bounded size.
    const Scene wide = make(Backdrop::flat, Subject::texturedShape, QSize(20000, 600));
    try {
        const auto r = BackgroundRemover::cutOutBlocking(wide.image, true);
        EXPECT_GE(r.subjects, 1);
        EXPECT_FALSE(r.image.isNull());
    } catch (const BackgroundRemover::Error& e) {
        EXPECT_EQ(e.failure(), Failure::noSubject);
    }
    EXPECT_EQ(BackgroundRemover::description(Failure::noSubject),
              "No clear subject found. Background removal works best on photos of people, products or objects.");
    EXPECT_EQ(BackgroundRemover::description(Failure::failed), "Background removal failed.");
}

class RemoveBackground : public ::testing::Test {
protected:
    void SetUp() override {
        Prefs::registerDefaults();
        Defaults::shared().set("shareStats", true);
        Defaults::shared().remove("usageCounts");
    }
    void TearDown() override { Defaults::shared().set("shareStats", false); }
};

TEST_F(RemoveBackground, InstallsTheCutOutAsOneUndoStep) {
    struct Case {
        BackgroundStyle background;
        double padding;
        int subjects;
        BackgroundStyle backgroundAfter;
        double paddingAfter;
        QString toast;
    };
    const Case cases[] = {
        {BackgroundStyle::desktop, 20, 1, BackgroundStyle::none, 20, "Background removed"},
        {BackgroundStyle::ocean, 0, 2, BackgroundStyle::ocean, 64, "Background removed: 2 subjects"},
        {BackgroundStyle::none, 0, 1, BackgroundStyle::none, 0, "Background removed"},
    };
    for (const Case& c : cases) {
        FakeMasker fake;
        fake.subjects = c.subjects;
        EditorModel m(photo(), 1);
        m.setBackground(c.background);
        m.setPadding(c.padding);
        m.setWindowShadow(false);
        const QImage before = m.baseImage();
        m.addAnnotation(Annotation(EditorTool::arrow, {1, 1}, {50, 50}));
        const int steps = m.undoCount();

        // Held until looked at: a masker that finishes before the command
        // returns completes the cut-out at once.
        fake.release = false;
        m.removeBackground();
        EXPECT_TRUE(m.removingBackground());
        fake.release = true;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !m.removingBackground(); }, 20000));
        EXPECT_EQ(toastText(), c.toast);
        EXPECT_EQ(m.undoCount(), steps + 1);
        EXPECT_EQ(m.baseImage().size(), before.size());
        EXPECT_EQ(qAlpha(m.baseImage().pixel(100, 40)), 0);
        EXPECT_EQ(qAlpha(m.baseImage().pixel(10, 40)), 255);
        EXPECT_TRUE(m.isWindowCapture());
        EXPECT_TRUE(m.windowShadow());
        EXPECT_EQ(m.background(), c.backgroundAfter);
        EXPECT_EQ(m.padding(), c.paddingAfter);
        EXPECT_EQ(m.annotations().size(), 1);

        m.undo();
        EXPECT_EQ(m.baseImage().pixel(100, 40), before.pixel(100, 40));
        EXPECT_FALSE(m.isWindowCapture());
        EXPECT_EQ(m.background(), c.background);
        EXPECT_EQ(m.padding(), c.padding);
        EXPECT_TRUE(m.windowShadow()); // not part of undo
    }
}

TEST_F(RemoveBackground, FailureLeavesTheDocumentAndASecondCommandOnlyCounts) {
    FakeMasker fake;
    fake.release = false;
    fake.none = true;
    EditorModel m(photo(), 1);
    const qint64 image = m.baseImage().cacheKey();
    m.removeBackground();
    m.removeBackground(); // while the first runs
    EXPECT_EQ(usageOf("editor.remove_background"), 2);
    fake.release = true;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m.removingBackground(); }, 20000));
    EXPECT_EQ(fake.calls.load(), 1);
    EXPECT_EQ(toastText(),
              "No clear subject found. Background removal works best on photos of people, products or objects.");
    EXPECT_EQ(m.baseImage().cacheKey(), image);
    EXPECT_EQ(m.undoCount(), 0);
    EXPECT_FALSE(m.isWindowCapture());
}

} // namespace inBackgroundRemoverTest
