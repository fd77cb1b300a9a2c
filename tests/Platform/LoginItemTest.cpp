// Starting at login through the autostart folder: the entry written for
// awkward program paths is valid and starts exactly that program (read back
// by desktop-file-validate and Python's shell splitting), and only entries
// Framelux wrote are ever changed.

#include "Platform/LoginItem.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace inLoginItemTest {

namespace {

class LoginItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_config.isValid());
        m_saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", m_saved); }

    QString entry() const { return m_config.path() + "/autostart/framelux.desktop"; }
    QString folder() const { return m_config.path() + "/autostart"; }
    QByteArray contents() const {
        QFile f(entry());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void put(const QByteArray& text) const {
        QDir().mkpath(folder());
        QFile f(entry());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
    }

    QTemporaryDir m_config;
    QByteArray m_saved;
};

// The arguments a launcher starts from the entry, by the desktop entry
// rules: string unescaping, then arguments split at spaces, where a double
// quoted argument takes the character after each backslash as it stands.
QStringList launchedBy(const QString& path) {
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) return {QStringLiteral("python3 missing")};
    const char* script = R"(import sys
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("Exec="):
        v = line[5:].rstrip("\n").replace("\\\\", "\x00").replace("\\s", " ").replace("\x00", "\\")
        args, cur, quoted, i = [], None, False, 0
        while i < len(v):
            c = v[i]
            if quoted:
                if c == "\\":
                    i += 1
                    cur += v[i]
                elif c == '"':
                    quoted = False
                else:
                    cur += c
            elif c == " ":
                if cur is not None:
                    args.append(cur)
                cur = None
            elif c == '"':
                quoted, cur = True, cur or ""
            else:
                cur = (cur or "") + c
            i += 1
        if cur is not None:
            args.append(cur)
        print("\n".join(args))
        break
)";
    return TestSupport::output(python, {"-c", script, path}).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST_F(LoginItemTest, OnWritesAValidEntryThatStartsThisProgramAndOffRemovesIt) {
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is needed (package desktop-file-utils)";
    const QStringList binaries = {"/opt/framelux/bin/framelux", "/home/me/build dir/bin/framelux",
                                  R"(/tmp/we"ird $HOME `x` back\slash/framelux)", "/tmp/tilde~and#hash/framelux"};
    for (const QString& binary : binaries) {
        SCOPED_TRACE(binary.toStdString());
        EXPECT_FALSE(LoginItem::isEnabled(binary));
        ASSERT_EQ(LoginItem::setEnabled(true, binary), std::nullopt);
        EXPECT_TRUE(LoginItem::isEnabled(binary));
        EXPECT_FALSE(LoginItem::isEnabled("/usr/bin/framelux")); // another copy does not count
        EXPECT_EQ(launchedBy(entry()), (QStringList{binary, "--login-item"}));
        EXPECT_TRUE(contents().contains("\nX-Framelux-Autostart=true\n"));
        QProcess validate;
        validate.start(validator, {entry()});
        ASSERT_TRUE(validate.waitForFinished(10000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString()
                                          << validate.readAllStandardError().toStdString();
        EXPECT_EQ(LoginItem::setEnabled(true, binary), std::nullopt); // already on: nothing to do

        ASSERT_EQ(LoginItem::setEnabled(false, binary), std::nullopt);
        EXPECT_FALSE(QFile::exists(entry()));
        EXPECT_FALSE(LoginItem::isEnabled(binary));
        EXPECT_EQ(LoginItem::setEnabled(false, binary), std::nullopt); // already off
    }
}

TEST_F(LoginItemTest, AnEntryOfOurOwnIsReplacedWhenHiddenOrForAnotherCopy) {
    const QString binary = "/opt/framelux/bin/framelux";
    put(LoginItem::entryText(binary).replace("Terminal=false", "Terminal=false\nHidden=true"));
    EXPECT_FALSE(LoginItem::isEnabled(binary));
    ASSERT_EQ(LoginItem::setEnabled(true, binary), std::nullopt);
    EXPECT_TRUE(LoginItem::isEnabled(binary));
    EXPECT_FALSE(contents().contains("Hidden"));

    // Another build's entry: turning this one on takes it over.
    put(LoginItem::entryText("/elsewhere/framelux"));
    EXPECT_FALSE(LoginItem::isEnabled(binary));
    ASSERT_EQ(LoginItem::setEnabled(true, binary), std::nullopt);
    EXPECT_TRUE(LoginItem::isEnabled(binary));
}

TEST_F(LoginItemTest, EntriesSomeoneElseWroteStayUntouched) {
    const QString binary = "/opt/framelux/bin/framelux";
    const QByteArray mine = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/opt/framelux/bin/framelux --x\n";
    const QByteArray other = "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n";
    struct Case {
        const char* name;
        QByteArray text;
        bool enabled;
        bool turnOn; // the change asked for
    };
    const Case cases[] = {
        {"the user's own entry for this program", mine, true, false},
        {"an entry for another program", other, false, true},
        {"a mark outside the main group", other + "[Extra]\nX-Framelux-Autostart=true\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.text);
        EXPECT_EQ(LoginItem::isEnabled(binary), c.enabled);
        const auto why = LoginItem::setEnabled(c.turnOn, binary);
        ASSERT_TRUE(why.has_value());
        EXPECT_TRUE(why->contains("not written by Framelux")) << why->toStdString();
        EXPECT_EQ(contents(), c.text);
    }
}

TEST_F(LoginItemTest, LinksFifosAndHugeFilesAreNeverReadNorReplaced) {
    const QString binary = "/opt/framelux/bin/framelux";
    const QString target = m_config.path() + "/target.desktop";
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(LoginItem::entryText(binary));
    }
    QDir().mkpath(folder());

    ASSERT_TRUE(QFile::link(target, entry()));
    EXPECT_FALSE(LoginItem::isEnabled(binary));
    EXPECT_TRUE(LoginItem::setEnabled(true, binary).has_value());
    EXPECT_TRUE(QFileInfo(entry()).isSymLink());
    ASSERT_TRUE(QFile::remove(entry()));

    ASSERT_EQ(::mkfifo(QFile::encodeName(entry()).constData(), 0600), 0);
    EXPECT_FALSE(LoginItem::isEnabled(binary)); // returns at once: nobody writes to the FIFO
    EXPECT_TRUE(LoginItem::setEnabled(true, binary).has_value());
    ASSERT_TRUE(QFile::remove(entry()));

    QByteArray huge = LoginItem::entryText(binary);
    huge += "# " + QByteArray(200 * 1024, 'x') + "\n";
    put(huge);
    EXPECT_FALSE(LoginItem::isEnabled(binary));
    EXPECT_TRUE(LoginItem::setEnabled(true, binary).has_value());
    EXPECT_EQ(contents().size(), huge.size());
}

TEST_F(LoginItemTest, AnUnwritableFolderGivesTheReason) {
    // The autostart folder's place taken by a file: nothing can be written,
    // also for root, whom permissions would not stop.
    {
        QFile f(folder());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const auto why = LoginItem::setEnabled(true, "/opt/framelux/bin/framelux");
    ASSERT_TRUE(why.has_value());
    EXPECT_TRUE(why->contains("autostart")) << why->toStdString();
    EXPECT_FALSE(LoginItem::isEnabled("/opt/framelux/bin/framelux"));
}

TEST(LoginItem, ExecProgramReadsQuotedAndPlainValues) {
    const std::pair<QString, QString> cases[] = {
        {"/usr/bin/framelux --login-item", "/usr/bin/framelux"},
        {R"("/a b/framelux" --login-item)", "/a b/framelux"},
        {R"("/a \"q\" \$x/framelux")", R"(/a "q" $x/framelux)"},
        {R"("/unterminated)", ""},
        {"", ""},
    };
    for (const auto& [value, program] : cases) EXPECT_EQ(LoginItem::execProgram(value), program) << value.toStdString();
}

} // namespace inLoginItemTest
