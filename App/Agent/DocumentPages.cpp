#include "Agent/DocumentPages.h"

#include "Agent/ToolOutput.h"
#include "Platform/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace DocumentPages {

namespace {

std::mutex settingsMutex;
std::optional<QString> converterOverride;
std::atomic_int g_conversionTimeoutMs{60000};

// One conversion at a time: they share the converter's profile.
std::mutex conversionMutex;

QString converter() {
    {
        std::lock_guard lock(settingsMutex);
        if (converterOverride) return *converterOverride;
    }
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

bool ensurePrivate(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return ::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 0077) == 0;
}

// "<sha1 of the canonical path>-<size>-<modification time in ns>.pdf"
QString cacheName(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    struct stat st {};
    qint64 size = 0, mtime = 0;
    if (::stat(QFile::encodeName(canonical).constData(), &st) == 0) {
        size = qint64(st.st_size);
        mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QString::fromLatin1(hash) + QLatin1Char('-') + QString::number(size) + QLatin1Char('-') +
           QString::number(mtime) + QStringLiteral(".pdf");
}

ToolError layoutFailed(const QString& name) {
    return ToolError(QStringLiteral("Could not lay out ") + name + QStringLiteral(" as pages."));
}

// Runs the converter in a process group of its own, so that a kill also
// reaches the programs it starts.
QString convert(const QString& source, const QString& target, const CancellationToken& cancellation) {
    const QString name = QFileInfo(source).fileName();
    const QString program = converter();
    if (program.isEmpty())
        throw ToolError(QStringLiteral("Could not read ") + name +
                        QStringLiteral(": no document converter is installed (libreoffice-writer-nogui)."));

    std::lock_guard serial(conversionMutex);
    if (QFileInfo::exists(target)) return target; // converted while this one waited

    const QString profile = folder() + QStringLiteral("/converter-profile");
    const QString job = Paths::makeTempFolder(QStringLiteral("document"));
    const auto cleanUp = qScopeGuard([&] { QDir(job).removeRecursively(); });
    if (!ensurePrivate(profile) || job == Paths::privateTempFolder()) throw layoutFailed(name);

    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
                          QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                          QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), job,
                          QFileInfo(source).absoluteFilePath()});
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    if (!process.waitForStarted(10000)) throw layoutFailed(name);
    const qint64 group = process.processId();

    QElapsedTimer clock;
    clock.start();
    bool finished = false;
    while (!(finished = process.waitForFinished(100))) {
        if (process.state() == QProcess::NotRunning) break;
        if (cancellation.isCancelled() || clock.elapsed() >= g_conversionTimeoutMs.load()) break;
    }
    if (!finished && process.state() != QProcess::NotRunning) {
        ::kill(-pid_t(group), SIGKILL);
        process.waitForFinished(5000);
        if (cancellation.isCancelled()) throw CancelledError();
        throw layoutFailed(name);
    }

    const QString produced = job + QLatin1Char('/') + QFileInfo(source).completeBaseName() + QStringLiteral(".pdf");
    const QString output = QString::fromLocal8Bit(process.readAll());
    if (QFileInfo(produced).size() <= 0) {
        if (output.contains(QStringLiteral("could not be loaded"), Qt::CaseInsensitive))
            throw ToolError(QStringLiteral("Could not read ") + name +
                            QStringLiteral(": the document converter could not load it."));
        throw layoutFailed(name);
    }
    // Only finished PDFs ever carry the cache name.
    if (::rename(QFile::encodeName(produced).constData(), QFile::encodeName(target).constData()) != 0)
        throw layoutFailed(name);
    return target;
}

} // namespace

const QSet<QString>& extensions() {
    static const QSet<QString> set{QStringLiteral("docx"), QStringLiteral("doc"), QStringLiteral("rtf"),
                                   QStringLiteral("odt")};
    return set;
}

bool isDocument(const QString& path) { return extensions().contains(QFileInfo(path).suffix().toLower()); }

QString folder() { return Paths::privateTempFolder() + QStringLiteral("/FrameluxDocuments"); }

QCoro::Task<QString> pdf(QString path, CancellationToken cancellation) {
    auto converting = runBlocking([path, cancellation] {
        const QString name = QFileInfo(path).fileName();
        if (!ensurePrivate(folder())) throw layoutFailed(name);
        const QString target = folder() + QLatin1Char('/') + cacheName(path);
        if (QFileInfo(target).isFile()) return target;
        return convert(path, target, cancellation);
    });
    QString result = co_await std::move(converting);
    co_return result;
}

void setConverter(std::optional<QString> program) {
    std::lock_guard lock(settingsMutex);
    converterOverride = std::move(program);
}

void setTimeoutMs(int ms) { g_conversionTimeoutMs = ms; }

} // namespace DocumentPages
