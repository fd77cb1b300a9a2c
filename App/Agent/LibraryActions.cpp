#include "Agent/LibraryActions.h"

#include "Agent/AgentSchema.h"
#include "Agent/PreviewRedaction.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "History/HistorySearch.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <unordered_map>
#include <cmath>

namespace LibraryActions {

namespace {

using AgentJSON::text;

// Halves away from zero, clamped before the cast so huge values stay defined.
qint64 roundedClamped(double value, double low, double high) {
    return qint64(std::clamp(std::round(value), low, high));
}

void dateArgument(const ToolArgs& args, const QString& key, std::optional<QDateTime>& into) {
    const std::optional<QString> given = args.string(key);
    if (!given) return;
    into = AgentJSON::parseDate(*given);
    if (!into)
        throw ToolError(QStringLiteral("Couldn't read the date ") + ToolOutput::quoted(*given) +
                        QStringLiteral(". Use ISO 8601, \"today\", \"yesterday\" or a span like \"7d\"."));
}

bool kindPasses(const QString& wanted, HistoryRecord::Kind kind) {
    using Kind = HistoryRecord::Kind;
    if (wanted == u"image") return kind == Kind::image;
    if (wanted == u"video") return kind == Kind::video;
    if (wanted == u"gif") return kind == Kind::gif;
    if (wanted == u"recording") return kind == Kind::video || kind == Kind::gif;
    return true;
}

// The file name of a listed capture.
QString nameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// A capture's search text as an agent receives its text while sensitive
// data is hidden from agents: masked as get_capture and extract_text mask
// it, or left out where no scanner masks text (they withhold it then); the
// name, app and window as they are, as the summary gives them. Otherwise a
// query for a hidden value, typed a character longer at a time, would find
// whether it goes on that way. Any thread.
QByteArray shownHaystack(const HistoryRecord& record) {
    HistoryRecord shown = record;
    shown.text = PreviewRedaction::masksText() ? PreviewRedaction::redactText(record.text) : QString();
    return HistorySearch::haystack(shown);
}

// The search texts as agents receive them (shownHaystack), by capture name,
// each kept while the index's text it was made from and the scanner stay
// the same.
struct ShownTexts {
    struct Shown {
        QByteArray indexed; // the index's haystack it was made from
        QByteArray haystack;
    };
    std::unordered_map<QString, Shown, HistorySearch::NameHash> byName;
    quint64 scanner = 0;

    // The kept search text of a capture, if still that of its indexed text.
    const QByteArray* find(const QString& name, const QByteArray& indexed) {
        if (scanner != PreviewRedaction::scannerChanges()) {
            byName.clear();
            scanner = PreviewRedaction::scannerChanges();
        }
        const auto it = byName.find(name);
        return it != byName.end() && it->second.indexed == indexed ? &it->second.haystack : nullptr;
    }
};

ShownTexts& shownTexts() {
    static ShownTexts texts;
    return texts;
}

// The record of a capture in the index, or one of its name alone.
HistoryRecord recordOf(const QString& name) {
    const QHash<QString, HistoryRecord>& records = HistoryIndex::shared().records();
    if (const auto it = records.constFind(name); it != records.cend()) return *it;
    HistoryRecord bare;
    bare.name = name;
    return bare;
}

// Masks, off the GUI thread and side by side, the search texts of the
// listed captures not masked yet: the first search over 20,000 captures
// masks about two seconds of one core's work.
QCoro::Task<> maskListed(QStringList items) {
    struct Job {
        QString name;
        QByteArray indexed;
        HistoryRecord record;
        QByteArray haystack;
    };
    std::vector<Job> jobs;
    HistoryIndex& index = HistoryIndex::shared();
    ShownTexts& texts = shownTexts();
    for (const QString& path : items) {
        const QString name = nameOf(path);
        const QByteArray* indexed = index.haystack(name);
        if (indexed && !texts.find(name, *indexed)) jobs.push_back(Job{name, *indexed, recordOf(name), {}});
    }
    if (jobs.empty()) co_return;
    const quint64 scanner = PreviewRedaction::scannerChanges();
    auto masking = runBlocking([&jobs] {
        QtConcurrent::blockingMap(jobs, [](Job& job) { job.haystack = shownHaystack(job.record); });
    });
    co_await std::move(masking);
    if (texts.scanner != scanner || PreviewRedaction::scannerChanges() != scanner) co_return;
    for (Job& job : jobs)
        texts.byName.insert_or_assign(std::move(job.name), ShownTexts::Shown{std::move(job.indexed), std::move(job.haystack)});
}

// The search text of every listed capture, in listing order (null for files
// without a record): the index's, or as agents receive it (ShownTexts) when
// `hidden`. Looking every name up took most of a search over tens of
// thousands of captures, so the lookups are kept while neither the listing
// (shared with the history store's while the folder stands still) nor the
// index changes.
struct Listed {
    QStringList items;
    bool hidden = false;
    quint64 scanner = 0;
    size_t shown = 0; // how many search texts ShownTexts kept
    std::vector<const QByteArray*> haystacks;

    bool holds(const QStringList& listing, bool hiding) const {
        return items.constData() == listing.constData() && items.size() == listing.size() && hidden == hiding &&
               (!hiding || (scanner == PreviewRedaction::scannerChanges() && shown == shownTexts().byName.size()));
    }
};

std::optional<Listed>& listedCache() {
    static std::optional<Listed> cache;
    static const QMetaObject::Connection dropped =
        QObject::connect(&HistoryIndex::shared(), &HistoryIndex::recordsChanged, [] { cache.reset(); });
    return cache;
}

const std::vector<const QByteArray*>& listedHaystacks(const QStringList& items, bool hidden) {
    std::optional<Listed>& cache = listedCache();
    if (cache && cache->holds(items, hidden)) return cache->haystacks;
    HistoryIndex& index = HistoryIndex::shared();
    ShownTexts& texts = shownTexts();
    const quint64 scanner = PreviewRedaction::scannerChanges();
    Listed fresh{items, hidden, scanner, 0, {}};
    fresh.haystacks.reserve(size_t(items.size()));
    if (hidden && texts.byName.size() > size_t(items.size())) { // captures gone since
        decltype(texts.byName) listed;
        for (const QString& path : items)
            if (auto node = texts.byName.extract(nameOf(path))) listed.insert(std::move(node));
        texts.byName = std::move(listed);
    }
    for (const QString& path : items) {
        const QString name = nameOf(path);
        const QByteArray* indexed = index.haystack(name);
        if (!hidden || !indexed) { // null: matched on its name alone
            fresh.haystacks.push_back(indexed);
            continue;
        }
        const QByteArray* shown = texts.find(name, *indexed);
        if (!shown) // changed since maskListed()
            shown = &texts.byName.insert_or_assign(name, ShownTexts::Shown{*indexed, shownHaystack(recordOf(name))})
                         .first->second.haystack;
        fresh.haystacks.push_back(shown);
    }
    fresh.shown = texts.byName.size();
    cache = std::move(fresh);
    return cache->haystacks;
}

} // namespace

Json summary(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    Json out{
        {"capture_id", text(name)},
        {"path", text(path)},
        {"kind", text(toRaw(HistoryRecord::kindOf(path)))},
        {"editable_project", QFile::exists(ProjectStore::projectPath(name))},
    };
    const std::optional<HistoryRecord> record = HistoryIndex::shared().record(name);
    const std::optional<QDateTime> date = record ? std::optional(record->date) : HistoryManager::creationDate(path);
    if (date && date->isValid()) out["date"] = text(AgentJSON::isoString(*date));
    if (!record) return out;
    if (record->app) out["app"] = text(*record->app);
    if (record->window && !record->window->isEmpty()) out["window"] = text(*record->window);
    if (record->width >= 1) {
        out["width"] = record->width;
        out["height"] = record->height;
    }
    if (record->duration) out["duration_seconds"] = std::round(*record->duration * 10) / 10;
    if (record->keep) out["keep"] = true;
    return out;
}

QCoro::Task<ToolOutput> search(ToolArgs args, ToolContext context) {
    co_await context.require(AgentAccess::Category::history, QStringLiteral("search your capture history"));

    HistoryIndex& index = HistoryIndex::shared();
    index.backfill();

    const QString query = args.string(QStringLiteral("query")).value_or(QString());
    const QString kind = args.string(QStringLiteral("kind")).value_or(QStringLiteral("all"));
    std::optional<QDateTime> since, until;
    dateArgument(args, QStringLiteral("since"), since);
    dateArgument(args, QStringLiteral("until"), until);
    const bool keptOnly = args.boolean(QStringLiteral("kept_only")).value_or(false);

    const QStringList items = HistoryManager::shared().allItems();
    const QList<QByteArray> words = HistorySearch::words(query);
    const bool hidden = AgentAccess::shared().redactForAgents();
    if (hidden && !words.isEmpty() && !(listedCache() && listedCache()->holds(items, true))) {
        auto masking = maskListed(items);
        co_await std::move(masking);
    }
    const std::vector<const QByteArray*>* haystacks = words.isEmpty() ? nullptr : &listedHaystacks(items, hidden);
    std::vector<qsizetype> matches; // positions in items
    const QHash<QString, HistoryRecord>& records = index.records();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString& path = items[i];
        if (kind != u"all" && !kindPasses(kind, HistoryRecord::kindOf(path))) continue;
        if (keptOnly || since || until) {
            const auto found = records.constFind(nameOf(path));
            const HistoryRecord* record = found == records.cend() ? nullptr : &*found;
            if (keptOnly && !(record && record->keep)) continue;
            if (since || until) {
                // Without any date a capture counts as taken in the distant past.
                const std::optional<QDateTime> date =
                    record ? std::optional(record->date) : HistoryManager::creationDate(path);
                const bool known = date && date->isValid();
                if (since && (!known || *date < *since)) continue;
                if (until && known && *date > *until) continue;
            }
        }
        if (haystacks) {
            const QByteArray* hay = (*haystacks)[size_t(i)];
            if (hay ? !HistorySearch::matches(*hay, words) : !index.matches(path, query)) continue;
        }
        matches.push_back(i);
    }
    const qint64 total = qint64(matches.size());

    const std::optional<double> limitArg = args.real(QStringLiteral("limit"));
    const std::optional<double> offsetArg = args.real(QStringLiteral("offset"));
    const qint64 limit = limitArg && std::isfinite(*limitArg) ? roundedClamped(*limitArg, 1, 100) : 20;
    const qint64 offset = offsetArg && std::isfinite(*offsetArg) ? roundedClamped(*offsetArg, 0, 9.0e18) : 0;

    Json results = Json::array();
    for (qint64 i = offset; i < total && i < offset + limit; ++i) {
        const QString& path = items[matches[size_t(i)]];
        Json item = summary(path);
        if (!query.isEmpty()) {
            std::optional<QString> excerpt;
            if (!hidden) {
                excerpt = index.snippet(path, query);
            } else if (PreviewRedaction::masksText()) {
                // Without a scanner to mask sensitive matches, an agent that must
                // not see such data gets no excerpt at all rather than a raw one.
                const auto record = records.constFind(nameOf(path));
                if (record != records.cend()) excerpt = PreviewRedaction::snippet(record->text, query);
            }
            if (excerpt) item["snippet"] = text(*excerpt);
        }
        results.push_back(std::move(item));
    }

    ToolOutput output;
    output.json = Json{{"results", results}, {"total", total}, {"offset", offset}};
    if (offset + qint64(results.size()) < total) output.json["next_offset"] = offset + qint64(results.size());
    if (index.pending() >= 1)
        output.json["still_reading"] =
            text(QString::number(index.pending()) +
                 QStringLiteral(" captures are still being indexed. Results may be incomplete."));
    output.summary = QStringLiteral("Searched history for ") + ToolOutput::quoted(query) + QStringLiteral(" (") +
                     QString::number(total) + QStringLiteral(" found)");
    co_return output;
}

const std::vector<AgentTool>& tools() {
    static const std::vector<AgentTool> list = {
        AgentTool{
            QStringLiteral("search_history"),
            QStringLiteral("Search capture history"),
            QStringLiteral("Full-text search over the user's captures: the text Framelux read out of every screenshot "
                           "and recording, plus app name, window title and file name. Filter by kind and date. Newest "
                           "first."),
            true, false,
            Schema::object(Json{
                {"query", Schema::string(QStringLiteral("Words that must all appear (text in the image, app, window or "
                                                        "file name). Empty lists everything."))},
                {"kind", Schema::string(QStringLiteral("Kind of capture. Default all."),
                                        QStringList{QStringLiteral("all"), QStringLiteral("image"), QStringLiteral("video"),
                                                    QStringLiteral("gif"), QStringLiteral("recording")})},
                {"since", Schema::string(QStringLiteral("Only captures after this: ISO date, \"today\", \"yesterday\", "
                                                        "or a span like \"2h\", \"7d\"."))},
                {"until", Schema::string(QStringLiteral("Only captures before this (same formats)."))},
                {"kept_only", Schema::boolean(QStringLiteral("Only captures marked Keep."))},
                {"limit", Schema::integer(QStringLiteral("Results to return (1 to 100). Default 20."), 1, 100)},
                {"offset", Schema::integer(QStringLiteral("Skip this many results (paging)."), 0)},
            }),
            search},
        AgentTool{
            QStringLiteral("get_capture"),
            QStringLiteral("Open a capture"),
            QStringLiteral("Details of one capture: file, size, date, app and window it came from, the text Framelux "
                           "read from it, its editable annotations, and a preview (a frame for videos)."),
            true, false,
            [] {
                Json properties = Schema::source();
                Schema::merge(properties,
                              Json{{"include_image", Schema::boolean(QStringLiteral("Include a preview. Default true."))},
                                   {"include_text",
                                    Schema::boolean(QStringLiteral("Include the recognized text. Default true."))},
                                   {"include_annotations",
                                    Schema::boolean(QStringLiteral(
                                        "List the editable objects on it (arrows, text \u2026)."))}});
                return Schema::object(properties);
            }(),
            get},
        AgentTool{
            QStringLiteral("manage_capture"),
            QStringLiteral("Keep, rename or delete a capture"),
            QStringLiteral("\"keep\" protects a capture from the history limit, \"unkeep\" removes that, \"rename\" "
                           "changes its file name, \"delete\" removes it from history (asks the user unless they "
                           "allowed it)."),
            false, true,
            [] {
                Json properties = Schema::source();
                Schema::merge(properties,
                              Json{{"action", Schema::string(QStringLiteral("What to do."),
                                                             QStringList{QStringLiteral("keep"), QStringLiteral("unkeep"),
                                                                         QStringLiteral("rename"),
                                                                         QStringLiteral("delete")})},
                                   {"new_name",
                                    Schema::string(QStringLiteral("For rename: the new name, without extension."))}});
                return Schema::object(properties, {QStringLiteral("action")});
            }(),
            manage},
    };
    return list;
}

} // namespace LibraryActions
