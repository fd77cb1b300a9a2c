// redact_sensitive_data: sensitive data and named texts found with one
// reading of the picture's text, reported, and covered by redactions that
// the saved capture and its project keep only as blurred pixels.
#include "Agent/Tools/AnnotateActions.h"
#include "Editor/EditorModel.h"
#include "Editor/SensitiveScanner.h"
#include "OCR/TextLocator.h"

#include <QHash>
#include <QSet>
#include <cmath>

namespace AnnotateActions {

namespace {

TextReader& installedReader() {
    static TextReader reader;
    return reader;
}

// One thing to hide: its kind, where it is, and the text it holds.
struct Finding {
    QString kind;
    QRectF rect;
    QString value;
};

// A text annotation whose text holds something to hide, and that text masked.
struct MaskedText {
    qsizetype index = 0;
    QString original;
    QString masked;
};

// What the one reading gives.
struct Found {
    std::vector<Finding> findings; // scanner hits kept, then each text's matches
    qsizetype otherHits = 0;       // scanner hits the kinds left out
    std::vector<MaskedText> annotations;
};

// Lower-cased `kinds` values, empty for every kind; "all" is every kind.
QStringList kindFilter(const QStringList& values) {
    QStringList out;
    for (const QString& value : values) {
        const QString w = value.toLower();
        if (w.trimmed() == u"all") return {};
        out << w;
    }
    return out;
}

// A kind is kept when it equals, contains or is contained in a value.
bool keeps(const QStringList& filter, const QString& kind) {
    if (filter.isEmpty()) return true;
    const QString k = kind.toLower();
    for (const QString& w : filter)
        if (!w.isEmpty() && (k.contains(w) || w.contains(k))) return true;
    return false;
}

double oneDecimal(double v) { return std::round(v * 10) / 10; }

Json findingJSON(const Finding& f, bool withValue) {
    Json rect{{"x", oneDecimal(f.rect.x())},
              {"y", oneDecimal(f.rect.y())},
              {"width", oneDecimal(f.rect.width())},
              {"height", oneDecimal(f.rect.height())}};
    Json out{{"kind", f.kind.toStdString()}, {"rect", rect}};
    if (withValue) out["value"] = f.value.toStdString();
    return out;
}

// A text annotation's text with the scanner's kinds and the named texts
// hidden; none when it holds nothing of the kinds asked for and none of them.
std::optional<QString> maskedText(const QString& text, const QStringList& filter, const QStringList& texts) {
    const SensitiveScanner::Redaction redaction = SensitiveScanner::redactText(text);
    bool hit = std::any_of(redaction.hidden.begin(), redaction.hidden.end(),
                           [&](const QString& kind) { return keeps(filter, kind); });
    QString masked = hit ? redaction.text : text;
    for (const QString& t : texts) {
        if (!masked.contains(t, Qt::CaseInsensitive)) continue;
        masked.replace(t, QStringLiteral("[custom hidden]"), Qt::CaseInsensitive);
        hit = true;
    }
    if (!hit) return std::nullopt;
    return masked;
}

// Blocking: reads the picture once and finds everything in it.
Found findAll(const QImage& image, const QStringList& filter, const QStringList& texts,
              const QList<Annotation>& annotations, const std::function<bool()>& cancelled) {
    TextRecognitionOptions options{TextRecognitionLevel::accurate, false};
    options.findTextOnPanels = true;
    options.cancelled = cancelled;
    const std::vector<RecognizedTextLine> lines = readText(image, options);

    Found found;
    for (const SensitiveHit& hit : SensitiveScanner::hitsInLines(lines, image.size())) {
        if (keeps(filter, hit.kind)) found.findings.push_back({hit.kind, hit.rect, hit.sample});
        else ++found.otherHits;
    }
    // A text named twice is looked for once.
    QHash<QString, std::vector<TextBox>> located;
    const QSizeF size(image.width(), image.height());
    for (const QString& text : texts) {
        auto at = located.find(text);
        if (at == located.end()) {
            std::vector<TextBox> boxes = TextLocator::find(text, lines, size);
            if (!boxes.empty()) TextLocator::fitToInk(boxes, image);
            at = located.insert(text, std::move(boxes));
        }
        for (const TextBox& box : *at)
            found.findings.push_back({QStringLiteral("custom"), box.rect.adjusted(-3, -3, 3, 3), box.text});
    }
    const QStringList distinct(QSet<QString>(texts.begin(), texts.end()).values());
    for (qsizetype i = 0; i < annotations.size(); ++i) {
        const Annotation& a = annotations[i];
        if (a.tool != EditorTool::text || a.text.isEmpty()) continue;
        if (std::optional<QString> masked = maskedText(a.text, filter, distinct))
            found.annotations.push_back({i, a.text, *masked});
    }
    return found;
}

} // namespace

void setTextReader(TextReader reader) { installedReader() = std::move(reader); }

std::vector<RecognizedTextLine> readText(const QImage& image, const TextRecognitionOptions& options) {
    const TextReader& reader = installedReader();
    return reader ? reader(image, options) : TextEngine::recognize(image, options);
}

QCoro::Task<ToolOutput> redact(ToolArgs args, ToolContext context) {
    // The input and the model (a project keeps its annotations).
    auto loading = AgentFiles::image(args, context);
    AgentFiles::LoadedImage input = co_await std::move(loading);
    auto making = model(input, true);
    std::shared_ptr<EditorModel> edit = co_await std::move(making);

    // One reading of the base image for the scan and every named text.
    context.progress(0.2, 1.0, QStringLiteral("Looking for sensitive data\u2026"));
    const QStringList filter = kindFilter(args.strings(QStringLiteral("kinds")));
    QStringList texts;
    for (const QString& text : args.strings(QStringLiteral("also_redact")))
        if (const QString t = text.trimmed(); !t.isEmpty()) texts << t;
    const QImage image = edit->baseImage();
    const QList<Annotation> annotations = edit->annotations();
    const CancellationToken cancellation = context.cancellation;
    auto finding = runBlocking([image, filter, texts, annotations, cancellation] {
        return findAll(image, filter, texts, annotations, [cancellation] { return cancellation.isCancelled(); });
    });
    Found found;
    try {
        found = co_await std::move(finding);
    } catch (const std::exception&) {
        context.checkCancelled();
        throw ToolError(QStringLiteral("Could not read the text in the image; nothing was redacted."));
    }
    context.checkCancelled();
    for (const MaskedText& m : found.annotations)
        found.findings.push_back({QStringLiteral("annotation"), annotations[m.index].bounds(), m.original});

    // The findings as the agent may see them.
    const bool withValues = !AgentAccess::shared().redactForAgents();
    Json objects = Json::array();
    QStringList kinds;
    for (const Finding& f : found.findings) {
        objects.push_back(findingJSON(f, withValues));
        kinds << f.kind;
    }
    const qsizetype count = qsizetype(found.findings.size());
    const QString summary = uniqueCounts(kinds);

    // A report changes nothing.
    if (args.boolean(QStringLiteral("dry_run")).value_or(false) || count == 0) {
        ToolOutput report;
        report.json = Json{{"found", objects}, {"count", count}, {"summary", summary.toStdString()}};
        if (count == 0)
            report.notes << (found.otherHits > 0
                                 ? QStringLiteral("Nothing of the kinds asked for was found (%1 other items were).")
                                       .arg(found.otherHits)
                                 : QStringLiteral("Nothing sensitive found. The image was not changed."));
        report.summary = QStringLiteral("Scanned for sensitive data (%1 found)").arg(count);
        co_return report;
    }

    // A redaction over each finding, and the annotations' text masked.
    const BlurStyle style = args.string(QStringLiteral("style")) == u"gaussian" ? BlurStyle::gaussian
                                                                                 : BlurStyle::pixelate;
    QList<Annotation> list = edit->annotations();
    for (const MaskedText& m : found.annotations) list[m.index].text = m.masked;
    for (const Finding& f : found.findings) {
        if (f.kind == u"annotation") continue;
        Annotation blur(EditorTool::blur, f.rect.topLeft(), f.rect.bottomRight());
        blur.blurStyle = style;
        list.append(blur);
    }
    edit->setAnnotations(list);

    auto saving = save(edit, std::move(input), std::move(args), std::move(context),
                       QStringLiteral("Redacted %1 items").arg(count));
    ToolOutput output = co_await std::move(saving);
    output.json["redacted"] = objects;
    output.json["redacted_summary"] = summary.toStdString();
    output.notes << QStringLiteral(
        "Redactions are baked into the pixels. The hidden content is not kept in the file or its editable project.");
    co_return output;
}

} // namespace AnnotateActions
