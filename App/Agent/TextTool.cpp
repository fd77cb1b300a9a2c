// extract_text: reads the text and the codes of a capture, a file, the
// clipboard or the screen (nothing is stored for a screen read), with the
// boxes of lines or words and of a phrase when asked, and copies the text
// or keeps it as a note. Text handed to the agent is masked while the user
// hides sensitive data from agents; the clipboard and the note get it as
// it was read.

#include "Agent/CaptureActions.h"

#include "Agent/AgentFiles.h"
#include "Agent/AgentSchema.h"
#include "Agent/AgentWorkGate.h"
#include "Agent/PreviewRedaction.h"
#include "OCR/NotesExporter.h"
#include "OCR/TextLocator.h"
#include "OCR/TextRecognizer.h"
#include "Platform/PlatformWords.h"
#include "Formats/ImageUtils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>

namespace CaptureActions {

namespace {

using AgentJSON::text;

// Text as the agent may see it: masked while sensitive data is hidden;
// without a scanner to mask it, withheld.
QString forAgents(const QString& s) {
    if (!AgentAccess::shared().redactForAgents()) return s;
    return PreviewRedaction::masksText() ? PreviewRedaction::redactText(s) : QString();
}

Json boxes(const std::vector<TextBox>& found, double factor, bool mask) {
    Json list = Json::array();
    for (const TextBox& box : found) {
        const QRectF r(box.rect.x() * factor, box.rect.y() * factor, box.rect.width() * factor,
                       box.rect.height() * factor);
        list.push_back(Json{{"text", text(mask ? forAgents(box.text) : box.text)}, {"rect", AgentJSON::rect(r)}});
    }
    return list;
}

// The JSON text of a compact dump, in characters as the client counts them.
qsizetype jsonLength(const Json& value) { return qsizetype(value.dump(-1, ' ', false, Json::error_handler_t::replace).size()); }

} // namespace

void fitBoxes(Json& json, const QString& key, qsizetype budget, QStringList& notes) {
    const std::string name = key.toStdString();
    if (!json.contains(name) || !json[name].is_array()) return;
    const qsizetype total = jsonLength(json);
    if (total <= budget) return;
    Json& list = json[name];
    const qsizetype all = qsizetype(list.size());
    qsizetype over = total - budget;
    qsizetype keep = all;
    while (keep > 0 && over > 0) {
        --keep;
        over -= jsonLength(list[std::size_t(keep)]) + 1;
    }
    list.erase(list.begin() + keep, list.end());
    notes << key + QStringLiteral(": %1 of %2 shown; use `find`").arg(keep).arg(all);
}

QCoro::Task<ToolOutput> text(ToolArgs args, ToolContext context) {
    Json source = Json::object();
    QImage image;
    if (const std::optional<QString> target = args.string(QStringLiteral("target"))) {
        auto asking = context.require(AgentAccess::Category::capture, QStringLiteral("read text on your screen"));
        co_await std::move(asking);
        auto shooting = shoot(*target, args, context, 0, false);
        const Shot shot = co_await std::move(shooting);
        image = shot.image;
        source = Json{{"target", text(*target)}};
    } else {
        auto loading = AgentFiles::image(args, context);
        const AgentFiles::LoadedImage loaded = co_await std::move(loading);
        image = loaded.image;
        if (loaded.path) {
            source = AgentFiles::describe(*loaded.path);
        } else if (loaded.document) {
            source = AgentFiles::describe(*loaded.document);
            source["page"] = loaded.page;
        } else {
            source = Json{{"clipboard", true}};
        }
    }
    image.setDevicePixelRatio(1);
    context.progress(0.3, 1.0, QStringLiteral("Reading text\u2026"));

    const QSize full = image.size();
    QImage used = image;
    const int longer = std::max(full.width(), full.height());
    if (longer > maxTextSide) {
        const double factor = double(maxTextSide) / longer;
        used = ImageUtils::scaled(image, QSizeF(full.width() * factor, full.height() * factor));
        used.setDevicePixelRatio(1);
    }
    const double back = used.width() > 0 ? double(full.width()) / used.width() : 1.0;

    AgentWorkGate::Turn turn = AgentWorkGate::shared().enter(context.cancellation);
    co_await turn;
    QString recognised;
    try {
        auto recognising = TextRecognizer::recognize(used, context.cancellation);
        recognised = co_await std::move(recognising);
    } catch (const std::exception& e) {
        context.checkCancelled(); // a stopped reading is no failure to report
        qWarning("Framelux: text recognition failed: %s", e.what());
        recognised.clear();
    }
    context.checkCancelled();
    auto decoding = TextRecognizer::barcodePayloads(used);
    const QStringList codes = co_await std::move(decoding);

    ToolOutput output;
    output.summary = QStringLiteral("Read ") + QString::number(recognised.size()) + QStringLiteral(" characters");
    Json& json = output.json;
    json["text"] = text(forAgents(recognised));
    json["source"] = source;
    json["image_size"] = Json{{"width", full.width()}, {"height", full.height()}};
    if (!codes.isEmpty()) {
        Json list = Json::array();
        for (const QString& code : codes) list.push_back(text(forAgents(code)));
        json["codes"] = list;
    }

    const QString detail = args.string(QStringLiteral("detail")).value_or(QStringLiteral("text"));
    if (detail == u"lines" || detail == u"words") {
        auto reading = TextLocator::read(used);
        const TextLocator::Reading located = co_await std::move(reading);
        json[text(detail)] = boxes(detail == u"lines" ? located.lines : located.words, back, true);
    }
    if (const std::optional<QString> phrase = args.string(QStringLiteral("find"))) {
        auto finding = TextLocator::find(*phrase, used);
        const std::vector<TextBox> found = co_await std::move(finding);
        json["found"] = boxes(found, back, false);
    }

    if (args.boolean(QStringLiteral("copy_to_clipboard")).value_or(false)) {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->clear();
            clipboard->setText(recognised.isEmpty() ? codes.join(QLatin1Char('\n')) : recognised);
        }
        json["copied_to_clipboard"] = true;
    }
    if (args.boolean(QStringLiteral("save_to_notes")).value_or(false) && !recognised.isEmpty()) {
        QString told;
        const bool saved = !NotesExporter::save(recognised, &told).isEmpty();
        output.notes << told;
        json["saved_to_notes"] = saved;
    }
    if (detail == u"lines" || detail == u"words") fitBoxes(json, detail, maxTextJSON, output.notes);
    co_return output;
}

AgentTool textTool() {
    Json properties = Schema::imageSource();
    Schema::merge(properties, Schema::screenTarget());
    Schema::merge(properties,
                  Json{
                      {"target", Schema::string(QStringLiteral("Read from the screen instead of a file."),
                                                QStringList{"screen", "area", "window", "select_area"})},
                      {"detail", Schema::string(QStringLiteral("\"text\" (default), \"lines\" or \"words\" to also get boxes."),
                                                QStringList{"text", "lines", "words"})},
                      {"find", Schema::string(QStringLiteral("Also return the boxes where this text appears."))},
                      {"copy_to_clipboard", Schema::boolean(QStringLiteral("Copy the text to the clipboard."))},
                      {"save_to_notes", Schema::boolean(platformText(QStringLiteral("Save the text as a new Apple Notes note.")))},
                  });
    return AgentTool{
        QStringLiteral("extract_text"),
        QStringLiteral("Read text (OCR)"),
        platformText(QStringLiteral(
            "Reads text and QR codes/barcodes with Apple Vision, on this Mac. From a capture, a file, the clipboard, or "
            "straight from the screen (target screen/area/window/select_area \u2014 nothing is saved). Optionally returns "
            "line or word boxes in image pixels, finds where a phrase appears, copies the text or saves it to Apple "
            "Notes.")),
        true, false, Schema::object(properties),
        [](ToolArgs args, ToolContext context) { return text(std::move(args), std::move(context)); }};
}

} // namespace CaptureActions
