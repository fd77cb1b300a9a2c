// manage_capture: keep, unkeep, rename or delete one capture of the
// history, with everything keyed by its file name following it: the index
// record and keep flag, the project document, the timeline sidecar and its
// companion movies, and the calling session's own captures.

#include "Agent/LibraryActions.h"

#include "Agent/AgentFiles.h"
#include "Agent/MCPSession.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryEvents.h"
#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "Platform/Error.h"
#include "Recording/Timeline/TimelineStore.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace LibraryActions {

namespace {

using AgentJSON::text;

const QString unusableName = QStringLiteral("That name can't be used.");

// One entry of a Linux folder: at most 255 bytes.
constexpr qsizetype maxNameBytes = 255;

bool fits(const QString& fileName) { return QFile::encodeName(fileName).size() <= maxNameBytes; }

QString withExtension(const QString& stem, const QString& ext) {
    return ext.isEmpty() ? stem : stem + QLatin1Char('.') + ext;
}

ToolOutput result(Json json, QString summary) {
    ToolOutput out;
    out.json = std::move(json);
    out.summary = std::move(summary);
    return out;
}

void disown(const ToolContext& context, const QString& name) {
    if (context.session) context.session->ownedCaptures.remove(name);
}

ToolOutput keep(const QString& path, bool keep) {
    HistoryIndex::shared().setKeep(keep, path);
    HistoryEvents::shared().post();
    const QString name = QFileInfo(path).fileName();
    return result(Json{{"capture_id", text(name)}, {"keep", keep}},
                  (keep ? QStringLiteral("Kept ") : QStringLiteral("Unkept ")) + name);
}

QCoro::Task<ToolOutput> remove(QString path, ToolContext context) {
    const QString name = QFileInfo(path).fileName();
    auto asking = context.require(AgentAccess::Category::manage,
                                  QStringLiteral("delete ") + ToolOutput::quoted(name) + QStringLiteral(" from your history"));
    co_await std::move(asking);
    // To the Trash, with its project, companions and (on a later turn) its record.
    HistoryManager::shared().remove(path);
    TimelineStore::remove(path);
    disown(context, name);
    HistoryEvents::shared().post();
    co_return result(Json{{"deleted", text(name)}}, QStringLiteral("Deleted ") + name);
}

// Moves the capture to the first free name from `wanted` on, never over
// another file. A kept capture is marked kept under the new name before it
// moves, so that a prune in between never counts it as unkept. The new path.
QString moveCapture(const QString& path, const QString& wanted, bool kept) {
    HistoryIndex& index = HistoryIndex::shared();
    for (int attempt = 0;; ++attempt) {
        const QString target = AgentFiles::uniqueSibling(wanted);
        if (!fits(QFileInfo(target).fileName())) throw ToolError(unusableName);
        if (kept) index.setKeep(true, target);
        if (HistoryManager::renameNoReplace(path, target)) return target;
        const int error = errno;
        if (kept) index.remove(target);
        // Taken between the look and the move: the next free name.
        if (error == EEXIST && attempt < 20) continue;
        throw AppError(QStringLiteral("posix"), error,
                       QStringLiteral("Could not rename ") + QFileInfo(path).fileName() + QStringLiteral(" to ") +
                           QFileInfo(target).fileName() + QStringLiteral(": ") +
                           QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('.'));
    }
}

QCoro::Task<ToolOutput> rename(QString path, std::optional<QString> given, ToolContext context) {
    if (!given) throw ToolError(QStringLiteral("Pass `new_name`."));
    const QString cleaned = cleanName(*given);
    const QString oldName = QFileInfo(path).fileName();
    const QString ext = QFileInfo(path).suffix();
    if (cleaned.isEmpty() || cleaned.startsWith(u'.') || !fits(withExtension(cleaned, ext)))
        throw ToolError(unusableName);

    auto asking = context.require(AgentAccess::Category::manage,
                                  QStringLiteral("rename ") + ToolOutput::quoted(oldName) + QStringLiteral(" to ") + ToolOutput::quoted(cleaned));
    co_await std::move(asking);

    HistoryIndex& index = HistoryIndex::shared();
    const bool kept = index.isKept(path);
    const std::optional<HistoryRecord> old = index.record(oldName);
    const QString target = moveCapture(
        path, HistoryManager::shared().directory() + QLatin1Char('/') + withExtension(cleaned, ext), kept);
    const QString newName = QFileInfo(target).fileName();

    // The project document follows; one left under the new name by an
    // earlier capture of that name is an orphan and gives way.
    const QString oldProject = ProjectStore::projectPath(oldName);
    if (QFileInfo(oldProject).isFile()) {
        const QString newProject = ProjectStore::projectPath(newName);
        QFile::remove(newProject);
        if (!QFile::rename(oldProject, newProject))
            qWarning("Framelux: the project of %s stays under its old name", qPrintable(oldName));
    }
    TimelineStore::move(path, target);

    index.remove(path);
    CaptureContext captureContext;
    if (old) {
        captureContext.appName = old->app;
        captureContext.windowTitle = old->window;
    }
    index.index(target, captureContext);
    if (kept) index.setKeep(true, target);

    if (context.session) {
        context.session->ownedCaptures.remove(oldName);
        context.session->ownedCaptures.insert(newName);
    }
    HistoryEvents::shared().post();
    co_return result(Json{{"renamed_from", text(oldName)}, {"capture_id", text(newName)}, {"path", text(target)}},
                     QStringLiteral("Renamed ") + oldName + QStringLiteral(" \u2192 ") + newName);
}

} // namespace

QString cleanName(const QString& given) {
    static const QString separators = QStringLiteral("/:\\?%*|\"<>\n\t");
    QString out;
    out.reserve(given.size());
    for (const QChar c : given) {
        if (separators.contains(c)) {
            out += QLatin1Char('-');
            continue;
        }
        // Other control characters (CR, NUL, ...) and line or paragraph
        // separators never belong in a file name.
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            continue;
        out += c;
    }
    qsizetype start = 0, end = out.size();
    while (start < end && (out[start] == u' ' || out[start] == u'\t')) ++start;
    while (end > start && (out[end - 1] == u' ' || out[end - 1] == u'\t')) --end;
    return out.mid(start, end - start);
}

QCoro::Task<ToolOutput> manage(ToolArgs args, ToolContext context) {
    auto resolving = AgentFiles::resolve(args, context, QStringLiteral("capture_id"), QStringLiteral("path"));
    const QString path = co_await std::move(resolving);
    if (!AgentFiles::isInHistory(path)) throw ToolError(QStringLiteral("Only captures in Framelux's history can be managed."));

    const QString action = args.string(QStringLiteral("action")).value_or(QString());
    if (action == u"keep" || action == u"unkeep") co_return keep(path, action == u"keep");
    if (action == u"delete") {
        auto deleting = remove(path, context);
        ToolOutput deleted = co_await std::move(deleting);
        co_return deleted;
    }
    if (action == u"rename") {
        auto renaming = rename(path, args.string(QStringLiteral("new_name")), context);
        ToolOutput renamed = co_await std::move(renaming);
        co_return renamed;
    }
    throw ToolError(QStringLiteral("`action` must be keep, unkeep, rename or delete."));
}

} // namespace LibraryActions
