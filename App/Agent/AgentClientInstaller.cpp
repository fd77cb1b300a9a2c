#include "Agent/AgentClientInstaller.h"

#include "Agent/AgentJSON.h"
#include "Agent/CodeIdentity.h"
#include "Agent/CodexConfig.h"
#include "Agent/JsonBuilder.h"
#include "Agent/ToolOutput.h"
#include "AppInfo.h"
#include "Platform/PlatformWords.h"
#include "Platform/SafeFiles.h"
#include "Platform/Task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QCoroProcess>
#include <atomic>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AgentClientInstaller {
namespace {

using Ordered = nlohmann::ordered_json;

// Clients write configurations of a few kilobytes; one far larger is not
// parsed (keeping the order of a huge object's keys costs minutes), and
// the user is told.
constexpr qint64 maxConfigBytes = qint64(256) << 10;
// Clients nest their settings a few levels deep. Writing a file back takes
// a call and two spaces of indent per level on every line, so one nested
// far deeper is not edited.
constexpr std::size_t maxConfigDepth = 128;
// The status reads Claude Code's own file, which keeps its projects' history
// and grows large, with a parser that keeps up with that.
constexpr qint64 maxStatusBytes = qint64(256) << 20;
constexpr qsizetype maxClaudeOutput = 64 * 1024;
std::atomic<qint64> claudeTimeoutMs{30000};

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

// ---- Reading and writing configuration files

// The file's bytes, or none when there is no file; throws when it exists
// but cannot be read.
std::optional<QByteArray> readIfExists(const QString& path) {
    if (!QFileInfo::exists(path)) return std::nullopt;
    if (const qint64 size = QFileInfo(path).size(); size > maxConfigBytes)
        throw ToolError(QStringLiteral("%1 is %2 MB; %3 edits client configuration files up to %4 KB and leaves this one as "
                                       "it is. Add the entry by hand.")
                            .arg(fileName(path))
                            .arg(double(size) / (1 << 20), 0, 'f', 1)
                            .arg(AppInfo::name)
                            .arg(maxConfigBytes >> 10));
    SafeFiles::Refusal refusal;
    auto bytes = SafeFiles::readRegularFile(path, maxConfigBytes, &refusal);
    if (!bytes) throw ToolError(QStringLiteral("Couldn't read %1: %2").arg(path, refusal.reason));
    return bytes;
}

// A copy of the file as it was before Framelux's first change, beside the
// path the client reads, with the file's mode. An existing copy is kept.
void keepFirstBackup(const QString& path, const QByteArray& original) {
    const QByteArray backup = QFile::encodeName(path + QStringLiteral(".framelux-backup"));
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return;
    const int fd = ::open(backup.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return; // there already is one (or the folder refuses): the write goes on
    bool ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    for (qsizetype done = 0; ok && done < original.size();) {
        const ssize_t n = ::write(fd, original.constData() + done, size_t(original.size() - done));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += n;
    }
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (!ok) ::unlink(backup.constData());
}

void writeConfig(const QString& path, const std::optional<QByteArray>& original, const QByteArray& updated, bool backup) {
    if (original && *original == updated) return;
    if (original && backup) keepFirstBackup(path, *original);
    if (const auto why = SafeFiles::replaceInPlace(path, updated))
        throw ToolError(QStringLiteral("Couldn't write %1: %2").arg(path, *why));
}

// `hint` says what in the file stands in the way, in parentheses.
[[noreturn]] void refuseJSON(const QString& name, AgentClient client, const QString& helper, const QString& hint) {
    throw ToolError(name + " has content " + AppInfo::name + " can't safely edit (" + hint + "). Add this by hand:\n" +
                    configSnippet(client, helper));
}

// A document builder noting numbers that would not be written back as they
// were read: integers past 64 bits and numbers out of range of a double.
class ExactBuilder : public JsonBuilder<Ordered> {
public:
    explicit ExactBuilder(Ordered& result) : JsonBuilder(result, maxConfigDepth) {}
    std::optional<std::string> inexact; // the first such number as written
    bool number_float(double value, const std::string& text) {
        if (!inexact && (!std::isfinite(value) || text.find_first_of(".eE") == std::string::npos)) inexact = text;
        return JsonBuilder::number_float(value, text);
    }
    // A number past the range of a double ends the parse there.
    template <typename Exception>
    bool parse_error(std::size_t position, const std::string& lastToken, const Exception& error) {
        if (error.id == 406 && !inexact) inexact = lastToken;
        return JsonBuilder::parse_error(position, lastToken, error);
    }
};

// The hint for a file that does not read as JSON: comments only when the
// text reads once comments are left out, so that they are the cause.
QString unreadableHint(const QByteArray& bytes) {
    if (!bytes.contains('\0') && Ordered::accept(bytes.begin(), bytes.end(), /*ignore_comments=*/true))
        return QStringLiteral("comments?");
    return QStringLiteral("not valid JSON");
}

Ordered readForEditing(const QByteArray& bytes, AgentClient client, const QString& helper, const QString& name) {
    if (bytes.trimmed().isEmpty()) return Ordered::object();
    Ordered config;
    ExactBuilder builder(config);
    const bool ok = !bytes.contains('\0') && Ordered::sax_parse(bytes.begin(), bytes.end(), &builder);
    if (builder.tooDeep()) refuseJSON(name, client, helper, QStringLiteral("nested too deeply"));
    if (!ok && !builder.inexact) refuseJSON(name, client, helper, unreadableHint(bytes));
    if (builder.inexact) {
        const QString number = QString::fromStdString(*builder.inexact);
        refuseJSON(name, client, helper,
                   QStringLiteral("the number %1 would not be written back as it is")
                       .arg(number.size() > 40 ? number.left(40) + QStringLiteral("\u2026") : number));
    }
    if (!config.is_object()) refuseJSON(name, client, helper, QStringLiteral("not a JSON object"));
    return config;
}

QByteArray serialised(const Ordered& config) {
    const std::string text = config.dump(2, ' ', false, Ordered::error_handler_t::strict) + "\n";
    return QByteArray(text.data(), qsizetype(text.size()));
}

// The bridge's entry as a client reads it (none: any other MCP app).
Ordered entryFor(std::optional<AgentClient> client, const QString& helper) {
    Ordered entry = {{"args", Ordered::array()}, {"command", helper.toStdString()}};
    if (client == AgentClient::vscode) entry["type"] = "stdio";
    return entry;
}

// ---- Status

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identify(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Identity{st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

CodexConfig::Entry readJSONEntry(const QString& path, const QString& key) {
    CodexConfig::Entry out;
    const std::optional<QByteArray> bytes = SafeFiles::readRegularFile(path, maxStatusBytes);
    if (!bytes) return out;
    thread_local simdjson::dom::parser parser;
    simdjson::dom::object config, servers, entry;
    if (parser.parse(bytes->constData(), size_t(bytes->size())).get(config)) return out;
    if (config[key.toStdString()].get(servers) || servers["framelux"].get(entry)) return out;
    out.found = true;
    std::string_view command;
    if (!entry["command"].get(command)) out.command = QString::fromUtf8(command.data(), qsizetype(command.size()));
    return out;
}

CodexConfig::Entry readEntry(AgentClient client, const QString& path) {
    if (client != AgentClient::codex) return readJSONEntry(path, AgentClients::serversKey(client));
    const std::optional<QByteArray> bytes = SafeFiles::readRegularFile(path, maxConfigBytes);
    if (!bytes) return {};
    return CodexConfig::entry(QString::fromUtf8(*bytes));
}

// What each file held when it was last read, by path and identity.
CodexConfig::Entry cachedEntry(AgentClient client, const QString& path) {
    static std::mutex lock;
    static std::map<QString, std::pair<Identity, CodexConfig::Entry>> cache;
    const auto identity = identify(path);
    if (!identity) return {};
    {
        std::lock_guard g(lock);
        const auto it = cache.find(path);
        if (it != cache.end() && it->second.first == *identity) return it->second.second;
    }
    const CodexConfig::Entry entry = readEntry(client, path);
    // Stored under the identity seen before reading: a change while reading
    // shows as a new identity at the next status.
    std::lock_guard g(lock);
    cache[path] = {*identity, entry};
    return entry;
}

// ---- The claude command

struct Outcome {
    int status = -1;
    QString output;
};

QCoro::Task<Outcome> runClaude(QString program, QStringList arguments) {
    QByteArray output; // outlives the process, whose end may still deliver output
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin:") + qEnvironmentVariable("PATH"));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // Its own process group, so that a timeout ends whatever it started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    const auto collect = [&] {
        const QByteArray chunk = process.readAll();
        if (output.size() < maxClaudeOutput) output += chunk.left(maxClaudeOutput - output.size());
    };
    QObject::connect(&process, &QProcess::readyRead, collect);
    process.start(program, arguments);
    auto awaitable = qCoro(process);
    const bool started = co_await awaitable.waitForStarted();
    if (!started) co_return Outcome{-1, process.errorString()};
    const qint64 timeoutMs = claudeTimeoutMs.load();
    const bool finished = co_await awaitable.waitForFinished(std::chrono::milliseconds(timeoutMs));
    if (!finished) {
        ::kill(-pid_t(process.processId()), SIGKILL);
        const bool ended = co_await awaitable.waitForFinished(std::chrono::seconds(5));
        (void)ended;
        QObject::disconnect(&process, nullptr, nullptr, nullptr);
        throw ToolError(QStringLiteral("Claude Code did not answer in %1 s.").arg(QString::number(timeoutMs / 1000.0)));
    }
    collect();
    QObject::disconnect(&process, nullptr, nullptr, nullptr);
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    co_return Outcome{status, QString::fromUtf8(output)};
}

QStringList removeArguments() { return {"mcp", "remove", "--scope", "user", "framelux"}; }

QString note(AgentClient client) {
    switch (client) {
    case AgentClient::claudeDesktop: return QStringLiteral("Quit and reopen Claude to load Framelux.");
    case AgentClient::claudeCode: return QStringLiteral("New Claude Code sessions will have Framelux (check with /mcp).");
    case AgentClient::codex:
        return QStringLiteral("Start a new Codex task (ChatGPT app, CLI or IDE) to load Framelux. ChatGPT's regular chat "
                              "only reaches servers on the internet, so it can't use a local app.");
    case AgentClient::cursor: return QStringLiteral("Cursor picks it up automatically. Check Settings \u25B8 MCP.");
    case AgentClient::vscode: return QStringLiteral("Start the server from the MCP view or Copilot's tools menu.");
    case AgentClient::windsurf: return QStringLiteral("Refresh MCP servers in Windsurf's Cascade panel.");
    }
    return {};
}

QString shellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace

QString bridgePath() {
    const QString path = CodeIdentity::bridgeExecutable();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

bool isInApplications() {
    QString app = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    if (app.isEmpty()) app = QCoreApplication::applicationFilePath();
    for (const QString& prefix : {QStringLiteral("/usr/"), QStringLiteral("/opt/"), QDir::homePath() + "/.local/"})
        if (app.startsWith(prefix)) return true;
    return false;
}

QString configSnippet(std::optional<AgentClient> client, const QString& helper) {
    const QString command = helper.isEmpty() ? bridgePath() : helper;
    // The entry and its key are the ones a connect writes into the client's file.
    const std::string key = client ? AgentClients::serversKey(*client).toStdString() : std::string("mcpServers");
    const Json snippet = {{key, {{"framelux", Json::parse(entryFor(client, command).dump())}}}};
    return AgentJSON::string(snippet, true);
}

QString claudeCodeCommand() { return QStringLiteral("claude mcp add --scope user framelux -- ") + shellQuoted(bridgePath()); }

Status statusNow(AgentClient client) {
    const CodexConfig::Entry entry = cachedEntry(client, AgentClients::configPath(client));
    if (entry.found) return entry.command == bridgePath() ? Status::connected : Status::outdated;
    return AgentClients::isInstalled(client) ? Status::notConnected : Status::notInstalled;
}

QCoro::Task<Status> status(AgentClient client) {
    QCoro::Task<Status> reading = runBlocking([client] { return statusNow(client); });
    const Status result = co_await reading;
    co_return result;
}

void setClaudeTimeout(std::chrono::milliseconds timeout) { claudeTimeoutMs = timeout.count(); }

QCoro::Task<QString> connect(AgentClient client) {
    const QString helper = bridgePath();
    const QFileInfo helperInfo(helper);
    if (!helperInfo.isFile() || !helperInfo.isExecutable())
        throw ToolError("This copy of " + AppInfo::name + " has no framelux-mcp helper. Rebuild or reinstall the app.");
    if (client == AgentClient::claudeCode) {
        const QString claude = AgentClients::claudeCommand();
        if (claude.isEmpty())
            throw ToolError(platformText(QStringLiteral("Couldn't find the `claude` command. Run this in Terminal instead:")) +
                            u'\n' + claudeCodeCommand());
        const QStringList remove = removeArguments();
        const Outcome removed = co_await runClaude(claude, remove);
        (void)removed; // there may be nothing to remove
        const QStringList add = {"mcp", "add", "--scope", "user", "framelux", "--", helper};
        const Outcome added = co_await runClaude(claude, add);
        if (added.status != 0) throw ToolError("Claude Code refused: " + added.output.trimmed());
        co_return note(client);
    }
    const QString path = AgentClients::configPath(client);
    QCoro::Task<> writing = runBlocking([client, path, helper] { Files::connect(client, path, helper); });
    co_await writing;
    co_return note(client);
}

QCoro::Task<> disconnect(AgentClient client) {
    if (client == AgentClient::claudeCode) {
        const QString claude = AgentClients::claudeCommand();
        if (claude.isEmpty()) throw ToolError(QStringLiteral("Couldn't find the `claude` command."));
        const QStringList remove = removeArguments();
        const Outcome removed = co_await runClaude(claude, remove);
        (void)removed;
        co_return;
    }
    const QString path = AgentClients::configPath(client);
    QCoro::Task<> writing = runBlocking([client, path] { Files::disconnect(client, path); });
    co_await writing;
}

namespace Files {

QByteArray withEntry(const QByteArray& original, AgentClient client, const QString& helper, const QString& fileName) {
    Ordered config = readForEditing(original, client, helper, fileName);
    Ordered& servers = config[AgentClients::serversKey(client).toStdString()];
    if (!servers.is_object()) servers = Ordered::object();
    servers["framelux"] = entryFor(client, helper);
    return serialised(config);
}

QByteArray withoutEntry(const QByteArray& original, AgentClient client, const QString& fileName) {
    Ordered config = readForEditing(original, client, bridgePath(), fileName);
    Ordered& servers = config[AgentClients::serversKey(client).toStdString()];
    if (!servers.is_object()) servers = Ordered::object();
    servers.erase("framelux");
    return serialised(config);
}

// The text of a TOML file; throws when it is not UTF-8 (rewriting it
// would replace what cannot be read).
QString tomlText(const QByteArray& bytes, const QString& path, const QString& byHand) {
    QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes) throw ToolError(fileName(path) + " has content " + AppInfo::name + " can't safely edit. " + byHand);
    return text;
}

void connect(AgentClient client, const QString& path, const QString& helper) {
    const std::optional<QByteArray> original = readIfExists(path);
    if (client == AgentClient::codex) {
        const QString text = tomlText(original.value_or(QByteArray()), path, "Add this by hand:\n" + CodexConfig::section(helper));
        const QByteArray updated = CodexConfig::connected(text, helper, fileName(path)).toUtf8();
        writeConfig(path, original, updated, original && !original->isEmpty());
        return;
    }
    writeConfig(path, original, withEntry(original.value_or(QByteArray()), client, helper, fileName(path)), true);
}

void disconnect(AgentClient client, const QString& path) {
    const std::optional<QByteArray> original = readIfExists(path);
    if (!original) return;
    if (client == AgentClient::codex) {
        const QString text = tomlText(*original, path, QStringLiteral("Remove this by hand:\n[mcp_servers.framelux]\n"));
        const QByteArray updated = CodexConfig::disconnected(text, fileName(path)).toUtf8();
        writeConfig(path, original, updated, true);
        return;
    }
    writeConfig(path, original, withoutEntry(*original, client, fileName(path)), true);
}

} // namespace Files

} // namespace AgentClientInstaller
