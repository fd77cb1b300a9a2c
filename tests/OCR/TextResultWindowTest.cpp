#include "OCR/NotesExporter.h"
#include "OCR/TextResultWindowController.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Presenters.h"
#include "Settings/Prefs.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

// Receives the addresses handed to the system.
namespace inTextResultWindowTest {

namespace {

class TextResultWindowTest : public testing::Test {
protected:
    void SetUp() override {
        Prefs::registerDefaults();
        Clock::setCurrent(&clock);
        saveFolder = TestSupport::home() + QStringLiteral("/Saved");
        QDir().mkpath(saveFolder);
        Defaults::shared().set(QStringLiteral("saveDirectory"), saveFolder);
    }
    void TearDown() override {
        for (auto* c : TextResultWindowController::controllers()) c->window()->close();
        TestSupport::spin(10);
        Clock::setCurrent(nullptr);
        FileDialogPresenter::setCurrent(nullptr);
    }

    // Opens a window and returns its view.
    TextResultView* open(const QString& text, const QStringList& codes) {
        TextResultWindowController::show(text, codes);
        return TextResultWindowController::controllers().back()->view();
    }
    static QString label(QWidget* view, const char* name) {
        auto* l = view->findChild<QLabel*>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<none>");
    }
    static QPushButton* button(QWidget* view, const QString& title) {
        for (auto* b : view->findChildren<QPushButton*>())
            if (b->text() == title && b->objectName().isEmpty()) return b;
        return nullptr;
    }
    static bool showsEmptyState(QWidget* view) {
        return view->findChild<QStackedWidget*>()->currentWidget()->objectName() == QLatin1String("emptyState");
    }
    static QString toast() { return Toast::panel() ? Toast::panel()->accessibleName() : QString(); }

    // 3 March 2025 14:05:09 local time.
    ManualClock clock{QDateTime(QDate(2025, 3, 3), QTime(14, 5, 9))};
    QString saveFolder;
};

} // namespace

TEST_F(TextResultWindowTest, EmptyStatesAndCodeHeaders) {
    auto* none = open(QString(), {});
    EXPECT_EQ(none->window()->windowTitle(), QStringLiteral("Framelux · Extracted Text"));
    EXPECT_EQ(none->findChild<QWidget*>(QStringLiteral("codes")), nullptr);
    EXPECT_TRUE(showsEmptyState(none));
    EXPECT_EQ(label(none, "emptyTitle"), QStringLiteral("No text found"));
    EXPECT_EQ(label(none, "emptyDescription"), QStringLiteral("The image doesn't contain readable text."));
    EXPECT_EQ(label(none, "characterCount"), QStringLiteral("0 characters"));
    for (const QString& title : {QStringLiteral("Save as File…"), QStringLiteral("Save as Text"), QStringLiteral("Copy")})
        EXPECT_FALSE(button(none, title)->isEnabled()) << title.toStdString();

    auto* two = open(QString(), {QStringLiteral("https://example.com"), QStringLiteral("5901234123457")});
    EXPECT_EQ(label(two, "codesHeader"), QStringLiteral("2 codes found"));
    EXPECT_EQ(label(two, "emptyTitle"), QStringLiteral("Only codes found"));
    EXPECT_EQ(label(two, "emptyDescription"), QStringLiteral("No readable text besides the code above."));

    auto* one = open(QStringLiteral("Hello"), {QStringLiteral("x")});
    EXPECT_EQ(label(one, "codesHeader"), QStringLiteral("1 code found"));
    EXPECT_FALSE(showsEmptyState(one));
    EXPECT_EQ(TextResultWindowController::controllers().size(), 3);
}

TEST_F(TextResultWindowTest, OpenIsOfferedForWebAndMailAddressesOnly) {
    const QStringList codes = {"https://example.com/a", "http://x.org", "mailto:a@b.c", "12345",
                               "javascript:alert(1)", "file:///etc/passwd", "ssh://host", "not a url"};
    auto* view = open(QString(), codes);
    QStringList withOpen;
    for (auto* row : view->findChildren<QWidget*>(QStringLiteral("codeRow"))) {
        EXPECT_NE(row->findChild<QPushButton*>(QStringLiteral("copy")), nullptr);
        if (row->findChild<QPushButton*>(QStringLiteral("open"))) withOpen << row->property("code").toString();
    }
    EXPECT_EQ(withOpen, (QStringList{"https://example.com/a", "http://x.org", "mailto:a@b.c"}));

    // Open hands the address to the system's handler for its scheme.
    TestSupport::FakeDesktopOpener opener;
    for (auto* row : view->findChildren<QWidget*>(QStringLiteral("codeRow")))
        if (auto* b = row->findChild<QPushButton*>(QStringLiteral("open")); b && row->property("code") == codes[0])
            b->click();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !opener.asked().isEmpty(); }));
    EXPECT_EQ(opener.asked(), QStringList{codes[0]});
}

TEST_F(TextResultWindowTest, EditingCountsGraphemesAndClearingDisablesActions) {
    auto* view = open(QStringLiteral("abc"), {});
    auto* editor = view->findChild<QPlainTextEdit*>();
    editor->setPlainText(QStringLiteral("e\u0301 👍🏽"));
    EXPECT_EQ(label(view, "characterCount"), QStringLiteral("3 characters"));
    EXPECT_TRUE(button(view, QStringLiteral("Copy"))->isEnabled());
    editor->clear();
    EXPECT_EQ(label(view, "characterCount"), QStringLiteral("0 characters"));
    EXPECT_FALSE(button(view, QStringLiteral("Copy"))->isEnabled());
    EXPECT_FALSE(button(view, QStringLiteral("Save as Text"))->isEnabled());
    EXPECT_TRUE(showsEmptyState(view));
}

TEST_F(TextResultWindowTest, CopyPutsTextOrCodeOnTheClipboard) {
    auto* view = open(QStringLiteral("x"), {QStringLiteral("CODE-1")});
    button(view, QStringLiteral("Copy"))->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("x"));
    EXPECT_EQ(toast(), QStringLiteral("Copied 1 characters"));
    view->findChild<QWidget*>(QStringLiteral("codeRow"))->findChild<QPushButton*>(QStringLiteral("copy"))->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("CODE-1"));
    EXPECT_EQ(toast(), QStringLiteral("Copied code"));
}

TEST_F(TextResultWindowTest, SaveAsFileWritesTheChosenFileAndCancelWritesNothing) {
    ScriptedFileDialogPresenter files;
    FileDialogPresenter::setCurrent(&files);
    const QString target = saveFolder + QStringLiteral("/chosen.txt");
    files.answers = {{target}, {}};
    auto* view = open(QStringLiteral("Grüße\nline two"), {});
    button(view, QStringLiteral("Save as File…"))->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFile::exists(target); }));
    ASSERT_EQ(files.asked.size(), 1u);
    EXPECT_EQ(files.asked[0].directory, saveFolder);
    EXPECT_EQ(files.asked[0].suggestedName, QStringLiteral("Framelux 2025-03-03 at 14.05.09.txt"));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QStringLiteral("Grüße\nline two").toUtf8());

    button(view, QStringLiteral("Save as File…"))->click();
    TestSupport::waitUntil([&] { return files.asked.size() == 2; });
    EXPECT_EQ(QDir(saveFolder).entryList(QDir::Files), QStringList{"chosen.txt"});
}

// There is no notes application here: the button says what it does, and
// the toast names the file without blaming a refusal.
TEST_F(TextResultWindowTest, SaveAsTextWritesNumberedTextFiles) {
    auto* view = open(QStringLiteral("a < b & c\nsecond"), {});
    const QString base = QStringLiteral("Framelux 2025-03-03 at 14.05.09");
    const QStringList expected = {base + ".txt", base + " (2).txt", base + " (3).txt"};
    for (int i = 0; i < 3; ++i) {
        button(view, QStringLiteral("Save as Text"))->click();
        EXPECT_EQ(toast(), QStringLiteral("Saved as %1").arg(expected[i]));
    }
    for (const QString& name : expected) {
        QFile f(saveFolder + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(f.readAll(), QByteArray("a < b & c\nsecond"));   // the text itself, not markup
    }
}

// A save folder that does not exist yet (the default on a fresh home) is
// made, as for every save into it; a write that fails says so and why
// instead of naming a file that is not there.
TEST_F(TextResultWindowTest, SaveAsTextMakesTheSaveFolderAndSaysWhenItFailed) {
    auto* view = open(QStringLiteral("kept words"), {});
    const QString name = QStringLiteral("Framelux 2025-03-03 at 14.05.09.txt");
    const QString missing = TestSupport::home() + QStringLiteral("/Fresh/Desktop");
    Defaults::shared().set(QStringLiteral("saveDirectory"), missing);
    button(view, QStringLiteral("Save as Text"))->click();
    EXPECT_EQ(toast(), QStringLiteral("Saved as %1").arg(name));
    QFile f(missing + u'/' + name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("kept words"));

    // A file where the folder should be: nothing can be written there.
    const QString blocked = TestSupport::home() + QStringLiteral("/blocked");
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Defaults::shared().set(QStringLiteral("saveDirectory"), blocked + QStringLiteral("/Desktop"));
    button(view, QStringLiteral("Save as Text"))->click();
    EXPECT_EQ(toast(), QStringLiteral("Could not save the text: Not a directory"));
}

TEST_F(TextResultWindowTest, ClosingRemovesOnlyItsOwnController) {
    open(QStringLiteral("one"), {});
    open(QStringLiteral("two"), {});
    open(QStringLiteral("three"), {});
    auto list = TextResultWindowController::controllers();
    ASSERT_EQ(list.size(), 3);
    QPointer<QObject> closed = list[1];
    list[1]->window()->close();
    EXPECT_EQ(TextResultWindowController::controllers(), (QList<TextResultWindowController*>{list[0], list[2]}));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return closed.isNull(); }));
}


TEST_F(TextResultWindowTest, EscAndCtrlWCloseTheWindow) {
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        open(QStringLiteral("Some text"), {});
        QWidget* window = TextResultWindowController::controllers().back()->window();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Typed into the text editor, which has the focus.
        auto* editor = window->findChild<QPlainTextEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key(keys[0].key()), keys[0].keyboardModifiers());
        EXPECT_TRUE(TestSupport::waitUntil([] { return TextResultWindowController::controllers().isEmpty(); }));
    }
}

} // namespace inTextResultWindowTest
