// The MCP client installer on real files in a temporary home: JSON and
// TOML configurations read back by Python's json and tomllib, links, modes
// and backups checked on disk, and fake `claude` commands.

#include "Agent/AgentClientInstaller.h"
#include "Agent/CodexConfig.h"
#include "Agent/ToolOutput.h"
#include "AppInfo.h"
#include "TestSupport.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <iostream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace inAgentClientInstallerTest {

namespace Installer = AgentClientInstaller;
using Installer::Status;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes, int mode = 0644) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Runs a Python check; its output when it fails, empty when it passes.
QString python(const QString& code, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("python3", QStringList{"-c", code} + args);
    p.waitForFinished(20000);
    return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAll()) + " (exit " + QString::number(p.exitCode()) + ")";
}

// The error of a task, or its result prefixed with "ok: ".
template <typename T>
QCoro::Task<QString> outcome(QCoro::Task<T> task) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            co_return QStringLiteral("ok: ");
        } else {
            const QString note = co_await task;
            co_return "ok: " + note;
        }
    } catch (const ToolError& e) {
        co_return e.message();
    }
}
template <typename T>
QString run(QCoro::Task<T> task) {
    return QCoro::waitFor(outcome(std::move(task)));
}

QString errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const ToolError& e) {
        return e.message();
    }
    return {};
}

// A fresh home with $XDG_CONFIG_HOME and $CODEX_HOME set or unset, and a
// PATH that holds only the test's own bin folder and the system's.
class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "CODEX_HOME", "PATH", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
            saved.emplace_back(name, qgetenv(name));
        home = dir.path() + "/home";
        QDir().mkpath(home);
        QDir().mkpath(bin());
        qputenv("HOME", home.toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("CODEX_HOME");
        qunsetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_DIRS", (dir.path() + "/share").toUtf8());
        qputenv("PATH", (bin() + ":/usr/bin:/bin").toUtf8());
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value.isNull()) qunsetenv(name);
            else qputenv(name, value);
        }
        Installer::setClaudeTimeout(std::chrono::seconds(30));
    }
    QString bin() const { return dir.path() + "/bin"; }
    void executable(const QString& path, const QByteArray& script = "#!/bin/sh\nexit 0\n") { writeFile(path, script, 0755); }

    QTemporaryDir dir;
    QString home;
    std::vector<std::pair<const char*, QByteArray>> saved;
};

const QString helper = "/opt/Frame lux/bin/framelux-mcp";

// Python's reading of a connected (or disconnected) JSON configuration
// against the original: everything else equal, numbers exact.
const char* const checkJSON = R"(
import json, sys
before_path, after_path, key, helper, mode = sys.argv[1:6]
text = open(before_path).read()
before = json.loads(text) if text.strip() else {}
after = json.load(open(after_path))
servers = after.get(key)
if mode == "connect":
    want = {"command": helper, "args": []}
    if key == "servers": want["type"] = "stdio"
    assert servers["framelux"] == want, servers
else:
    assert "framelux" not in servers, servers
rest = {k: v for k, v in after.items() if k != key}
assert rest == {k: v for k, v in before.items() if k != key}, (rest, before)
assert list(rest) == [k for k in before if k != key], "key order"
old = before.get(key) if isinstance(before.get(key), dict) else {}
assert {k: v for k, v in servers.items() if k != "framelux"} == {k: v for k, v in old.items() if k != "framelux"}
)";

} // namespace

TEST_F(InstallerTest, JsonConfigurationsGetTheEntryAndKeepEverythingElse) {
    struct Sample {
        const char* name;
        QByteArray text; // empty: no file
        bool symlinked = false;
    };
    const QByteArray big = R"({"b":1,"mcpServers":{"other":{"command":"/x","args":["-v"]},"framelux":{"command":"/old"}},)"
                           R"("servers":{"keep":{"url":"http://h/"}},"n":[9007199254740993,18446744073709551615,)"
                           R"(-9223372036854775808,1.5e300,0.1],"a":{"z":1,"y":2}})";
    const Sample samples[] = {
        {"no file", {}},
        {"whitespace", " \n\t\r\n"},
        {"servers key a string", R"({"mcpServers":"x","servers":"x","z":true})"},
        {"others and unknown keys", big},
        {"symlinked, 0600", big, true},
    };
    for (const AgentClient client : {AgentClient::claudeDesktop, AgentClient::cursor, AgentClient::vscode, AgentClient::windsurf}) {
        const QString key = AgentClients::serversKey(client);
        for (const Sample& s : samples) {
            SCOPED_TRACE(std::string(s.name) + " " + toRaw(client).toStdString());
            const QString path = dir.path() + "/" + toRaw(client) + "/" + QString(s.name).replace(' ', '-') + "/config.json";
            const QString original = path + ".original";
            QString target = path;
            writeFile(original, s.text);
            if (s.symlinked) {
                target = dir.path() + "/dotfiles/" + toRaw(client) + ".json";
                writeFile(target, s.text, 0600);
                QDir().mkpath(QFileInfo(path).absolutePath());
                ASSERT_TRUE(QFile::link(target, path));
            } else if (!s.text.isNull()) {
                writeFile(path, s.text, 0640);
            }
            const int mode = s.text.isNull() ? 0600 : modeOf(target);

            Installer::Files::connect(client, path, helper);
            EXPECT_EQ(python(checkJSON, {original, path, key, helper, "connect"}), "");
            EXPECT_EQ(QFileInfo(path).isSymLink(), s.symlinked);
            if (s.symlinked) EXPECT_EQ(QFileInfo(path).symLinkTarget(), target);
            EXPECT_EQ(modeOf(target), mode);
            const QString backup = path + ".framelux-backup";
            EXPECT_EQ(QFileInfo::exists(backup), !s.text.isNull());
            if (!s.text.isNull()) {
                EXPECT_EQ(readAll(backup), s.text);
                EXPECT_EQ(modeOf(backup), mode);
            }
            // Connecting again changes nothing; moving the helper keeps
            // the backup of the very first state.
            const QByteArray once = readAll(path);
            Installer::Files::connect(client, path, helper);
            EXPECT_EQ(readAll(path), once);
            Installer::Files::connect(client, path, helper + "2");
            if (!s.text.isNull()) EXPECT_EQ(readAll(backup), s.text);

            Installer::Files::disconnect(client, path);
            EXPECT_EQ(python(checkJSON, {original, path, key, helper, "disconnect"}), "");
            EXPECT_EQ(QFileInfo(path).isSymLink(), s.symlinked);
            EXPECT_EQ(modeOf(target), mode);
        }
    }
    // Disconnecting without a file creates nothing.
    const QString none = dir.path() + "/none/mcp.json";
    Installer::Files::disconnect(AgentClient::cursor, none);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(none).absolutePath()));
}

TEST_F(InstallerTest, JsonThatWouldNotReadBackTheSameIsLeftUntouched) {
    // The hint names what stands in the way: comments only where the text
    // reads once they are left out.
    struct Refused {
        QByteArray text;
        const char* hint;
    };
    const Refused refused[] = {
        {"// settings\n{\"servers\":{}}", "comments?"},
        {"{\"servers\":{} /* jsonc */}", "comments?"},
        {"{\"n\":1e400}", "the number 1e400 would not be written back as it is"},
        {"{\"n\":18446744073709551616}", "the number 18446744073709551616 would not be written back as it is"},
        {"{\"n\":-9223372036854775809}", "the number -9223372036854775809 would not be written back as it is"},
        {"{\"n\":" + QByteArray(300, '9') + "}", "the number 9999999999999999999999999999999999999999\u2026 would not be written back as it is"},
        {"[1,2]", "not a JSON object"},
        {QByteArray("{\"a\":1}\0{", 9), "not valid JSON"},
        {"{\"s\":\"\xff\"}", "not valid JSON"},
        {"{\"servers\":{},}", "not valid JSON"},
        {"// settings\n{\"servers\":{},}", "not valid JSON"},
        // Written back two spaces deeper a level, 10 KB of this made 50 MB
        // (a quarter of a megabyte made gigabytes and overflowed the stack).
        {"{\"a\":" + QByteArray(5000, '[') + QByteArray(5000, ']') + "}", "nested too deeply"},
    };
    // What to add by hand is what a connect would have written: the
    // client's own servers key ("servers" for VS Code) and entry.
    const QString byHand = "import json,sys\n"
                           "head, _, text = sys.argv[1].partition('Add this by hand:\\n')\n"
                           "assert head == \"mcp.json has content Framelux can't safely edit (\" + sys.argv[4] + \"). \", head\n"
                           "want = json.loads(sys.argv[2].replace('HELPER', json.dumps(sys.argv[3])[1:-1]))\n"
                           "assert json.loads(text) == want, text\n";
    struct Client {
        AgentClient client;
        const char* entry;
    };
    for (const Client& c : {Client{AgentClient::vscode, R"({"servers":{"framelux":{"args":[],"command":"HELPER","type":"stdio"}}})"},
                            Client{AgentClient::cursor, R"({"mcpServers":{"framelux":{"args":[],"command":"HELPER"}}})"}})
        for (const auto& [text, hint] : refused) {
            SCOPED_TRACE(toRaw(c.client).toStdString() + ": " + text.toStdString());
            const QString path = dir.path() + "/refused/mcp.json";
            writeFile(path, text);
            EXPECT_EQ(python(byHand, {errorOf([&] { Installer::Files::connect(c.client, path, helper); }), c.entry, helper,
                                      QString::fromUtf8(hint)}),
                      "");
            EXPECT_EQ(python(byHand, {errorOf([&] { Installer::Files::disconnect(c.client, path); }), c.entry,
                                      Installer::bridgePath(), QString::fromUtf8(hint)}),
                      "");
            EXPECT_EQ(readAll(path), text);
            EXPECT_FALSE(QFileInfo::exists(path + ".framelux-backup"));
        }
}

TEST_F(InstallerTest, CodexSectionIsReplacedOrTheFileRefused) {
    struct Sample {
        const char* name;
        QString text;
        QString helper;
        bool refused = false;
    };
    const QString other = "# my settings\nmodel = \"o4\" # trailing\n\n[profiles.fast]\nmodel = 'mini'\n";
    const Sample samples[] = {
        {"empty", "", helper},
        {"comments and other sections", other, helper},
        {"framelux with env", other + "\n[mcp_servers.framelux]\ncommand = \"/old/framelux-mcp\"\nargs = []\n\n[mcp_servers.framelux.env]\nA = \"1\"\n\n[mcp_servers.other]\ncommand = \"x\"\n", helper},
        {"single quotes and a comment", "[mcp_servers.framelux]\ncommand = '/opt/x' # old\n", helper},
        {"a helper folder with quote, backslash, newline", other, "/tmp/a\"b\\c\nd\x7f/framelux-mcp"},
        {"quoted header", other + "[mcp_servers.\"framelux\"]\ncommand = \"/x\"\n", helper, true},
        {"inline table", "[mcp_servers]\nframelux = { command = \"/x\" }\n", helper, true},
        {"dotted keys", "mcp_servers.framelux.command = \"/x\"\n", helper, true},
        {"not TOML", "[a\nb = \n", helper, true},
        {"a multi-line string that looks like our header", "a = \"\"\"\n[mcp_servers.framelux]\n\"\"\"\n", helper, true},
        {"tables nested 50,000 deep", "[" + QString("a.").repeated(49999) + "a]\nx = 1\n", helper, true},
    };
    const char* const checkTOML = R"(
import sys, tomllib
before, after, helper, mode = sys.argv[1:5]
b = tomllib.loads(open(before).read())
a = tomllib.loads(open(after).read())
def rest(t):
    s = t.get("mcp_servers", {})
    s.pop("framelux", None)
    if not s: t.pop("mcp_servers", None)
    return t
if mode == "connect":
    assert a["mcp_servers"]["framelux"] == {"command": helper, "args": []}, a
else:
    assert "framelux" not in a.get("mcp_servers", {}), a
assert rest(a) == rest(b), (a, b)
)";
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        const QString path = dir.path() + "/" + QString(s.name).replace(' ', '-') + "/config.toml";
        const QString original = path + ".original";
        writeFile(original, s.text.toUtf8());
        writeFile(path, s.text.toUtf8(), 0600);
        const QString error = errorOf([&] { Installer::Files::connect(AgentClient::codex, path, s.helper); });
        if (s.refused) {
            EXPECT_EQ(error, "config.toml has content Framelux can't safely edit. Add this by hand:\n" + CodexConfig::section(s.helper));
            EXPECT_EQ(readAll(path), s.text.toUtf8());
            EXPECT_FALSE(QFileInfo::exists(path + ".framelux-backup"));
            continue;
        }
        ASSERT_EQ(error, "");
        EXPECT_EQ(python(checkTOML, {original, path, s.helper, "connect"}), "");
        const QString written = QString::fromUtf8(readAll(path));
        EXPECT_TRUE(written == CodexConfig::section(s.helper) || written.endsWith("\n\n" + CodexConfig::section(s.helper))) << written.toStdString();
        EXPECT_EQ(modeOf(path), 0600);
        const CodexConfig::Entry entry = CodexConfig::entry(QString::fromUtf8(readAll(path)));
        EXPECT_TRUE(entry.found);
        EXPECT_EQ(entry.command, s.helper);
        EXPECT_EQ(QFileInfo::exists(path + ".framelux-backup"), !s.text.isEmpty());
        Installer::Files::disconnect(AgentClient::codex, path);
        EXPECT_EQ(python(checkTOML, {original, path, s.helper, "disconnect"}), "");
        EXPECT_FALSE(CodexConfig::entry(QString::fromUtf8(readAll(path))).found);
    }
    // What the line reader makes of command values when the parser cannot
    // read the file.
    EXPECT_EQ(CodexConfig::lineValue(R"( "a\"b\\c\u00e9\n" # x)"), "a\"b\\c\u00e9\n");
    EXPECT_EQ(CodexConfig::lineValue(" 'C:\\x' # y"), "C:\\x");
    EXPECT_EQ(CodexConfig::lineValue(" \"open"), std::nullopt);
    const CodexConfig::Stripped stripped = CodexConfig::strip("[mcp_servers.framelux]\ncommand = 'x'\ncommand = \"y\"\n[a]\nb = 1");
    EXPECT_TRUE(stripped.found);
    EXPECT_EQ(stripped.command, "y");
    EXPECT_EQ(stripped.kept, (QStringList{"[a]", "b = 1"}));
}

TEST_F(InstallerTest, StatusTellsAllFourStates) {
    const QString bridge = Installer::bridgePath();
    // Nothing installed, no configuration.
    for (const AgentClient client : allCases<AgentClient>())
        EXPECT_EQ(Installer::statusNow(client), Status::notInstalled) << toRaw(client).toStdString();
    // Installed: a configuration file of the client's own, without Framelux
    // (a program in an AppImage or a folder of its own is found by nothing else).
    for (const AgentClient client : allCases<AgentClient>()) {
        const QString path = AgentClients::configPath(client);
        writeFile(path, client == AgentClient::codex ? "model = \"o3\"\n" : "{}");
        EXPECT_EQ(Installer::statusNow(client), Status::notConnected) << toRaw(client).toStdString();
        QFile::remove(path);
        if (client == AgentClient::codex) QDir(QFileInfo(path).absolutePath()).removeRecursively(); // its home counts too
        EXPECT_EQ(Installer::statusNow(client), Status::notInstalled) << toRaw(client).toStdString();
    }
    // Installed: programs on the search path, desktop entries, ~/.codex.
    executable(bin() + "/claude-desktop");
    executable(home + "/.local/bin/claude");
    QDir().mkpath(home + "/.codex");
    writeFile(dir.path() + "/share/applications/cursor-insiders.desktop", "[Desktop Entry]\nName=C\nExec=c\n");
    writeFile(home + "/.local/share/applications/code.desktop", "[Desktop Entry]\nName=C\nExec=c\n");
    executable(bin() + "/windsurf");
    for (const AgentClient client : allCases<AgentClient>())
        EXPECT_EQ(Installer::statusNow(client), Status::notConnected) << toRaw(client).toStdString();

    // Connected and outdated, through the places the variables choose.
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/xdg").toUtf8());
    qputenv("CODEX_HOME", (dir.path() + "/codex").toUtf8());
    EXPECT_EQ(AgentClients::configPath(AgentClient::vscode), dir.path() + "/xdg/Code/User/mcp.json");
    EXPECT_EQ(AgentClients::configPath(AgentClient::claudeDesktop), dir.path() + "/xdg/Claude/claude_desktop_config.json");
    EXPECT_EQ(AgentClients::configPath(AgentClient::codex), dir.path() + "/codex/config.toml");
    for (const AgentClient client : allCases<AgentClient>()) {
        const QString path = AgentClients::configPath(client);
        if (client == AgentClient::codex) writeFile(path, CodexConfig::section(bridge).toUtf8());
        else if (client == AgentClient::claudeCode) writeFile(path, R"({"mcpServers":{"framelux":{"command":")" + bridge.toUtf8() + "\"}}}");
        else Installer::Files::connect(client, path, bridge);
        EXPECT_EQ(Installer::statusNow(client), Status::connected) << toRaw(client).toStdString();
        const QByteArray text = readAll(path);
        writeFile(path, QByteArray(text).replace(bridge.toUtf8(), "/moved/framelux-mcp"));
        EXPECT_EQ(Installer::statusNow(client), Status::outdated) << toRaw(client).toStdString();
    }
    // A command that is not text is outdated too.
    writeFile(home + "/.claude.json", R"({"mcpServers":{"framelux":{"command":7}}})");
    EXPECT_EQ(Installer::statusNow(AgentClient::claudeCode), Status::outdated);
    writeFile(home + "/.claude.json", R"({"mcpServers":{"framelux":"x"}})");
    EXPECT_EQ(Installer::statusNow(AgentClient::claudeCode), Status::notConnected);
}

TEST_F(InstallerTest, ClaudeCodeGoesThroughTheClaudeCommand) {
    const QString bridge = Installer::bridgePath();
    ASSERT_TRUE(QFileInfo(bridge).isExecutable()) << bridge.toStdString();
    EXPECT_EQ(run(Installer::connect(AgentClient::claudeCode)),
              "Couldn't find the `claude` command. Run this in a terminal instead:\n" + Installer::claudeCodeCommand());
    EXPECT_EQ(run(Installer::disconnect(AgentClient::claudeCode)), "Couldn't find the `claude` command.");

    // Each run appends its arguments, one per line, then a blank line.
    const QString log = dir.path() + "/argv";
    const QString claude = home + "/.local/bin/claude";
    executable(claude, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.toUtf8() + "'; done\necho >> '" +
                           log.toUtf8() + "'\n[ \"$2\" = add ] && [ -n \"$FAIL\" ] && { echo '  already exists: framelux '; exit 1; }\nexit 0\n");
    EXPECT_EQ(run(Installer::connect(AgentClient::claudeCode)), "ok: New Claude Code sessions will have Framelux (check with /mcp).");
    EXPECT_EQ(readAll(log), "mcp\nremove\n--scope\nuser\nframelux\n\nmcp\nadd\n--scope\nuser\nframelux\n--\n" + bridge.toUtf8() + "\n\n");
    QFile::remove(log);
    EXPECT_EQ(run(Installer::disconnect(AgentClient::claudeCode)), "ok: ");
    EXPECT_EQ(readAll(log), "mcp\nremove\n--scope\nuser\nframelux\n\n");
    qputenv("FAIL", "1");
    EXPECT_EQ(run(Installer::connect(AgentClient::claudeCode)), "Claude Code refused: already exists: framelux");
    qunsetenv("FAIL");

    // A command that hangs is ended with everything it started, and the
    // event loop keeps running meanwhile.
    const QString pidFile = dir.path() + "/sleeper";
    executable(claude, "#!/bin/sh\nsleep 600 &\necho $! > '" + pidFile.toUtf8() + "'\nwait\n");
    Installer::setClaudeTimeout(std::chrono::milliseconds(700));
    // The longest stretch between two turns of the event loop, less the
    // time this thread waited for a processor (a busy machine's share).
    qint64 worst = 0;
    TestSupport::UnqueuedTimer sinceLastTurn;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worst = std::max(worst, sinceLastTurn.elapsedMs());
        sinceLastTurn.restart();
    });
    sinceLastTurn.restart();
    ticker.start(5);
    EXPECT_EQ(run(Installer::connect(AgentClient::claudeCode)), "Claude Code did not answer in 0.7 s.");
    ticker.stop();
    EXPECT_LT(worst, 50);
    const QByteArray sleeper = readAll(pidFile).trimmed();
    ASSERT_FALSE(sleeper.isEmpty());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ::kill(sleeper.toInt(), 0) != 0; }, 3000)) << "sleep left running";
}

TEST_F(InstallerTest, ConnectAndDisconnectWriteTheClientFiles) {
    const QString bridge = Installer::bridgePath();
    EXPECT_EQ(run(Installer::connect(AgentClient::cursor)), "ok: Cursor picks it up automatically. Check Settings \u25B8 MCP.");
    EXPECT_EQ(QCoro::waitFor(Installer::status(AgentClient::cursor)), Status::connected);
    EXPECT_EQ(modeOf(home + "/.cursor/mcp.json"), 0600);
    EXPECT_FALSE(QFileInfo::exists(home + "/.cursor/mcp.json.framelux-backup"));
    EXPECT_EQ(run(Installer::connect(AgentClient::codex)).left(40), "ok: Start a new Codex task (ChatGPT app,");
    EXPECT_EQ(readAll(home + "/.codex/config.toml"), CodexConfig::section(bridge).toUtf8());
    EXPECT_EQ(run(Installer::disconnect(AgentClient::cursor)), "ok: ");
    EXPECT_EQ(python("import json,sys; assert json.load(open(sys.argv[1])) == {'mcpServers': {}}", {home + "/.cursor/mcp.json"}), "");
    // Its configuration file stays: the client is still installed here.
    EXPECT_EQ(Installer::statusNow(AgentClient::cursor), Status::notConnected);

    EXPECT_EQ(Installer::claudeCodeCommand(), "claude mcp add --scope user framelux -- '" + bridge + "'");
    EXPECT_EQ(python("import json,sys; d = json.loads(sys.argv[1]); assert d == {'mcpServers': {'framelux': {'command': sys.argv[2], 'args': []}}}, d",
                     {Installer::configSnippet(), bridge}),
              "");
}

// A client configuration far larger than any client writes (56 MB, as
// found in use) is refused at once with a message, not parsed for minutes;
// the page's status of it comes quickly, and the file is left as it was.
TEST_F(InstallerTest, ConfigurationFilesPastTheLimitAreRefusedAtOnce) {
    const QString bridge = Installer::bridgePath();
    const qint64 big = qint64(56) << 20;
    for (const AgentClient client : {AgentClient::cursor, AgentClient::vscode, AgentClient::claudeDesktop,
                                     AgentClient::windsurf, AgentClient::codex}) {
        SCOPED_TRACE(toRaw(client).toStdString());
        const QString path = AgentClients::configPath(client);
        QByteArray bytes;
        bytes.reserve(big + 64);
        if (client == AgentClient::codex) {
            for (int i = 0; bytes.size() < big; ++i) bytes += "[projects.\"/work/p" + QByteArray::number(i) + "\"]\ntrust_level = \"trusted\"\n";
        } else {
            bytes = "{\"mcpServers\":{},\"history\":{";
            for (int i = 0; bytes.size() < big; ++i) bytes += (i ? "," : "") + ("\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i));
            bytes += "}}";
        }
        writeFile(path, bytes);
        QElapsedTimer clock;
        clock.start();
        const Status status = Installer::statusNow(client);
        const qint64 statusMs = clock.elapsed();
        clock.restart();
        const QString error = errorOf([&] { Installer::Files::connect(client, path, bridge); });
        const qint64 connectMs = clock.elapsed();
        std::cout << toRaw(client).toStdString() << ": status in " << statusMs << " ms, connect answered in " << connectMs
                  << " ms\n";
        EXPECT_NE(status, Status::connected);
        // The status reads it (off the main thread): under a second here,
        // 5.9 s once on a loaded 2-core machine; minutes is the fault.
        EXPECT_LT(statusMs, 20000);
        EXPECT_LT(connectMs, 5000);
        EXPECT_EQ(error, QFileInfo(path).fileName() + " is 56.0 MB; " + AppInfo::name +
                             " edits client configuration files up to 256 KB and leaves this one as it is. Add the entry by "
                             "hand.");
        EXPECT_EQ(QFileInfo(path).size(), bytes.size());
        EXPECT_FALSE(QFileInfo::exists(path + ".framelux-backup"));
        QFile::remove(path);
    }
    // Just under the limit, the most keys an object of that size holds are
    // still edited in moments.
    const QString path = AgentClients::configPath(AgentClient::cursor);
    QByteArray bytes = "{\"mcpServers\":{},\"k\":{";
    for (int i = 0; bytes.size() < (250 << 10); ++i) bytes += (i ? "," : "") + ("\"" + QByteArray::number(i) + "\":0");
    bytes += "}}";
    writeFile(path, bytes);
    QElapsedTimer clock;
    clock.start();
    Installer::Files::connect(AgentClient::cursor, path, bridge);
    std::cout << "a 250 KB configuration of " << bytes.count(',') << " keys edited in " << clock.elapsed() << " ms\n";
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(Installer::statusNow(AgentClient::cursor), Status::connected);
}

} // namespace inAgentClientInstallerTest
