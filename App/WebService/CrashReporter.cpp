#include "WebService/CrashReporter.h"

#include "AppInfo.h"
#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Platform/PlatformWords.h"
#include "Platform/Presenters.h"
#include "Platform/SafeFiles.h"
#include "Platform/Task.h"
#include "WebService/Community.h"
#include "WebService/CrashReportWriter.h"
#include "Shell/Reveal.h"
#include "Shell/Toast.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QSysInfo>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <time.h>
#include <string>
#include <typeinfo>

namespace CrashReporter {
namespace {

const QString kLastReported = QStringLiteral("lastReportedCrash");
const int kSignals[] = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGTRAP};

// One crash, one report: a terminate that aborts, or a second thread
// crashing meanwhile, does not write another.
std::atomic_bool g_crashing{false};
std::atomic_bool g_written{false};
std::terminate_handler g_previousTerminate = nullptr;

QString header() {
    return QStringLiteral("%1 %2 (%3)\n%4 %5 (%6)")
        .arg(AppInfo::name, AppInfo::version, AppInfo::errorDomain, platformWord(QStringLiteral("macOS")),
             QSysInfo::kernelVersion(), QSysInfo::prettyProductName());
}

void ensurePrepared() {
    if (!CrashReportWriter::isPrepared()) CrashReportWriter::prepare(directory(), header());
}

// Another thread crashing while the report is written waits for it (up
// to two seconds), so the process does not end with half a report.
void waitForReport() {
    const timespec step{0, 10'000'000};
    for (int i = 0; i < 200 && !g_written.load(); ++i) nanosleep(&step, nullptr);
}

void onSignal(int signal) {
    if (g_crashing.exchange(true)) {
        waitForReport();
    } else {
        char title[32] = "Signal ";
        char digits[12];
        int n = 0;
        unsigned v = unsigned(signal);
        do { digits[n++] = char('0' + v % 10); v /= 10; } while (v > 0 && n < 11);
        size_t len = 7;
        while (n > 0) title[len++] = digits[--n];
        title[len] = '\0';
        CrashReportWriter::write(title, [](int fd, const void*) { CrashReportWriter::writeBacktrace(fd); }, nullptr);
        g_written = true;
    }
    // End exactly as without the handler, so the system still sees the signal.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

std::string demangled(const char* name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && text ? text : name;
    std::free(text);
    return out;
}

void onTerminate() {
    if (!g_crashing.exchange(true)) {
        std::string name = "std::terminate";
        std::string reason;
        if (std::exception_ptr current = std::current_exception()) {
            if (const std::type_info* type = abi::__cxa_current_exception_type()) name = demangled(type->name());
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                reason = e.what();
            } catch (...) {
            }
        }
        const std::string title = "Uncaught exception: " + name;
        CrashReportWriter::write(
            title.c_str(),
            [](int fd, const void* context) {
                CrashReportWriter::writeAll(fd, static_cast<const std::string*>(context)->c_str());
                CrashReportWriter::writeAll(fd, "\n\n");
                CrashReportWriter::writeBacktrace(fd);
            },
            &reason);
        g_written = true;
    } else {
        waitForReport();
    }
    if (g_previousTerminate) g_previousTerminate();
    std::abort();
}

void installAlternateStack() {
    // Handlers run on their own stack, so a stack overflow is reported too.
    const long minimum = sysconf(_SC_SIGSTKSZ);
    const size_t size = size_t(std::max<long>(minimum > 0 ? minimum : 0, 0)) + 128 * 1024;
    stack_t stack {};
    stack.ss_sp = std::malloc(size); // kept for the life of the process
    stack.ss_size = size;
    stack.ss_flags = 0;
    if (stack.ss_sp) sigaltstack(&stack, nullptr);
}

QDateTime createdAt(const QFileInfo& info) {
    // Not every Linux file system records a birth time; a report is never
    // changed after it is written, so its modification time says the same.
    const QDateTime born = info.birthTime();
    return born.isValid() ? born : info.lastModified();
}

QString readUtf8(const QString& path) {
    const std::optional<QByteArray> bytes = SafeFiles::readRegularFile(path, SafeFiles::kAnySize);
    if (!bytes) return {};
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text = decoder(*bytes);
    return decoder.hasError() ? QString() : text;
}

QCoro::Task<> sendReport(QString text) {
    try {
        QJsonObject body;
        body.insert(QLatin1String("report"), text);
        co_await Community::post(QLatin1String("v1/crash"), body);
        Toast::show(QStringLiteral("Thank you. The report was sent"));
    } catch (const std::exception& e) {
        Toast::show(QStringLiteral("Couldn't send the report: ") + describeError(e));
    }
}

QCoro::Task<> offer(QString path) {
    AlertRequest request;
    request.message = QStringLiteral("Framelux quit unexpectedly last time");
    request.informative = platformText(
        QStringLiteral("A crash report was saved on this Mac. Sending it helps us fix the problem. It contains "
                       "technical details only: the app version, your macOS version and where in Framelux the "
                       "crash happened. Nothing is sent unless you choose to."));
    request.buttons = {QStringLiteral("Send Report"), QStringLiteral("Show Report"), QStringLiteral("Ignore")};
    request.style = AlertRequest::Style::warning;
    const AlertAnswer answer = co_await AlertPresenter::current().present(request);
    if (answer.button == 1) Reveal::inFileManager(path);
    else if (answer.button == 0) co_await sendReport(readUtf8(path));
}

} // namespace

QString directory() {
    static const QString folder = Paths::crashesFolder();
    return folder;
}

void install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    ensurePrepared();
    installAlternateStack();
    g_previousTerminate = std::set_terminate(onTerminate);
    for (int signal : kSignals) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_ONSTACK;
        sigaction(signal, &action, nullptr);
    }
}

void write(const QString& title, const QString& detail) {
    ensurePrepared();
    const QByteArray t = title.toUtf8();
    const QByteArray d = detail.toUtf8();
    CrashReportWriter::write(
        t.constData(),
        [](int fd, const void* context) {
            const auto* bytes = static_cast<const QByteArray*>(context);
            CrashReportWriter::writeAll(fd, bytes->constData(), (unsigned long)bytes->size());
        },
        &d);
}

namespace {
// "Framelux crash <stamp> 3" -> ("Framelux crash <stamp>", 3); no suffix is 1.
std::pair<QString, int> reportOrdinal(const QString& base) {
    const int space = base.lastIndexOf(QLatin1Char(' '));
    bool ok = false;
    const int n = space > 0 ? base.mid(space + 1).toInt(&ok) : 0;
    if (ok && n >= 2) return {base.left(space), n};
    return {base, 1};
}
} // namespace

QStringList reports() {
    const QFileInfoList entries = QDir(directory()).entryInfoList(QDir::Files, QDir::NoSort);
    std::vector<std::pair<QDateTime, QFileInfo>> found;
    for (const QFileInfo& info : entries)
        if (info.suffix() == QLatin1String("txt")) found.emplace_back(createdAt(info), info);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.first.isValid() != b.first.isValid()) return a.first.isValid();
        if (a.first != b.first) return a.first > b.first;
        // File times are coarse: reports written in the same tick fall back
        // to their names, where " 2", " 3"... mark the later ones.
        const auto [baseA, nA] = reportOrdinal(a.second.completeBaseName());
        const auto [baseB, nB] = reportOrdinal(b.second.completeBaseName());
        if (baseA != baseB) return baseA > baseB;
        return nA > nB;
    });
    QStringList paths;
    for (const auto& [when, info] : found) paths << info.absoluteFilePath();
    return paths;
}

void reportIfNeeded() {
    const QStringList all = reports();
    if (all.isEmpty()) return;
    const QString newest = all.front();
    const QString name = QFileInfo(newest).fileName();
    Defaults& d = Defaults::shared();
    if (d.string(kLastReported) == name) return;
    // Remembered before asking, so each report is offered at most once.
    d.set(kLastReported, name);
    detach(offer(newest));
}

void clear() {
    for (const QString& path : reports()) QFile::remove(path);
}

} // namespace CrashReporter
