// What tools/list tells agents about the image tools: titles, descriptions
// and input schemas, built once.
#include "Agent/AgentSchema.h"
#include "Agent/Tools/AnnotateActions.h"
#include "Platform/PlatformWords.h"

namespace AnnotateActions {

namespace {

using Handler = std::function<QCoro::Task<ToolOutput>(ToolArgs, ToolContext)>;

QString words(const char* text) { return platformText(QString::fromUtf8(text)); }

Json plain(const char* type, const char* description) {
    return Json{{"type", type}, {"description", words(description).toStdString()}};
}

Json strings(const char* description, std::optional<int> maxItems = std::nullopt) {
    return Schema::array(Json{{"type", "string"}}, words(description), maxItems);
}

// The properties of a tool: its own, then the shared sets.
Json properties(Json own, std::initializer_list<const Json*> sets) {
    for (const Json* set : sets) Schema::merge(own, *set);
    return own;
}

const QStringList formats{"png", "jpg", "heic", "webp"};

Json operation() {
    Json p = Json::object();
    p["type"] = Schema::string(words("The operation."),
                               QStringList{"arrow", "line", "rectangle", "ellipse", "highlight", "text", "step",
                                           "counter", "emoji", "blur", "pixelate", "spotlight", "freehand", "crop",
                                           "rotate", "flip", "resize", "expand_canvas", "background",
                                           "remove_background", "clear_annotations"});
    p["from"] = Schema::point(words("Arrow/line start."));
    p["to"] = Schema::point(words("Arrow/line end (the arrow head)."));
    p["rect"] = Schema::rect(words("Box for rectangle, ellipse, highlight, blur, pixelate, spotlight, crop."));
    p["at"] = Schema::point(words("Position: top-left for text/emoji, centre for step/counter."));
    p["points"] = Schema::array(Schema::point(words("A point.")), words("Freehand path."));
    p["target_text"] = plain("string", "Aim at this text in the image instead of using coordinates.");
    p["occurrence"] = plain("string", "With target_text: \"first\" (default), \"all\", or a number (1 = first).");
    p["position"] = Schema::string(words("Text/emoji placement relative to target_text."),
                                   QStringList{"below", "above", "right", "left"});
    p["text"] = plain("string", "Text to write.");
    p["emoji"] = plain("string", "Emoji to place.");
    p["number"] = Schema::integer(words("Badge number (default: next in sequence)."));
    p["color"] = plain("string",
                       "Color: red, orange, yellow, green, blue, purple, pink, white, black, gray\u2026, #RRGGBB, or "
                       "\"brand\".");
    p["stroke_width"] = Schema::number(words("Line width in pixels."));
    p["font_size"] = Schema::number(words("Text size in pixels (also badge and emoji size)."));
    p["size"] = Schema::number(words("Emoji size in pixels."));
    p["font"] = plain("string", "Font name (list_styles \u2192 fonts).");
    p["text_style"] = Schema::string(words("Text look."), QStringList{"plain", "filled", "outlined"});
    p["align"] = Schema::string(words("Text: `at.x` is the left edge (default), the centre, or the right edge."),
                                QStringList{"left", "center", "right"});
    p["opacity"] = Schema::number(words("0 to 1."), 0.0, 1.0);
    p["shadow"] = plain("boolean", "Drop shadow under the object. Default true.");
    p["padding"] = Schema::number(words("Extra pixels around a target_text box."));
    p["blur_style"] = Schema::string(words("For blur."), QStringList{"gaussian", "pixelate"});
    p["aspect"] = plain("string", "Crop: a ratio like \"16:9\", \"1:1\", \"4:3\". The largest centred crop.");
    p["degrees"] = Schema::number(words("Rotate by 90, -90 or 180."));
    p["direction"] = Schema::string(words("Flip direction."), QStringList{"horizontal", "vertical"});
    p["width"] = Schema::number(words("Resize to this width in pixels."));
    p["scale"] = Schema::number(words("Resize by this factor."));
    for (const char* side : {"top", "left", "bottom", "right"}) p[side] = Schema::number(words("expand_canvas"));
    p["all"] = Schema::number(words("expand_canvas on every side."));
    p["fill"] = plain("string", "expand_canvas fill: a color or \"transparent\".");
    p["preset"] = plain("string", "background: preset name.");
    p["style"] = plain("string", "background: style id (list_styles \u2192 backgrounds).");
    p["corner_radius"] = Schema::number(words("background: corner radius."));
    return Json{{"type", "object"}, {"properties", p}, {"required", Json::array({"type"})}};
}

AgentTool annotateTool(Handler run) {
    const Json own{
        {"operations", Schema::array(operation(), words("What to draw, in order."), 200)},
        {"coordinates", Schema::string(words("How to read coordinates. Default \"pixels\"."),
                                       QStringList{"pixels", "normalized", "preview"})},
        {"keep_existing", plain("boolean", "Keep the annotations already on an editable capture (default true).")},
    };
    return AgentTool{
        QStringLiteral("annotate_image"), QStringLiteral("Annotate an image"),
        words("Draws on a capture with Framelux's editor and saves the result as an editable capture. Operations run "
              "in order:\n"
              "arrow/line {from, to} \u00B7 rectangle/ellipse/highlight/blur/pixelate/spotlight {rect} \u00B7 text {at, "
              "text, font_size, font, text_style: plain|filled|outlined} \u00B7 step/counter {at, number?} (numbered "
              "badges) \u00B7 emoji {at, emoji, size} \u00B7 freehand {points} \u00B7 crop {rect | aspect: \"16:9\"} "
              "\u00B7 rotate {degrees: 90|-90|180} \u00B7 flip {direction} \u00B7 resize {width | scale} \u00B7 "
              "expand_canvas {top,left,bottom,right | all, fill} \u00B7 background {preset | style, padding, "
              "corner_radius} \u00B7 clear_annotations.\n"
              "Instead of coordinates, most operations accept `target_text`: Framelux finds that text in the image and "
              "aims at it (an arrow points at it, a box/highlight/blur covers it, a step badge sits beside it, text goes "
              "below it). Style per operation: color (name, #hex, or \"brand\"), stroke_width, opacity, shadow, "
              "font_size.\n"
              "Coordinates are image pixels, top-left origin, unless `coordinates` says \"normalized\" (0\u20131) or "
              "\"preview\" (pixels of the preview you were shown)."),
        false, false, Schema::object(properties(own, {&Schema::imageSource(), &editOutput()}), {"operations"}),
        std::move(run)};
}

AgentTool redactTool(Handler run) {
    const Json own{
        {"kinds", strings("Only these kinds (list_styles \u2192 sensitive_data_kinds). Default: all.")},
        {"also_redact", strings("Extra text to hide wherever it appears (names, addresses \u2026).")},
        {"style", Schema::string(words("How to hide."), QStringList{"pixelate", "gaussian"})},
        {"dry_run", plain("boolean", "Only report what would be hidden.")},
    };
    return AgentTool{
        QStringLiteral("redact_sensitive_data"), QStringLiteral("Redact sensitive data"),
        words("Finds emails, phone numbers, card numbers, IBANs, API keys/tokens, JWTs and IP addresses in an image (on "
              "this Mac) and blurs them permanently. The hidden pixels are not kept anywhere. Can also hide any text "
              "you name. Use dry_run to only list what was found."),
        false, false, Schema::object(properties(own, {&Schema::imageSource(), &editOutput()})), std::move(run)};
}

AgentTool removeBackgroundTool(Handler run) {
    const Json own{
        {"background", plain("string", "What goes behind the subject: \"transparent\" (default), a style id, a color, "
                                       "or \"image\".")},
        {"background_capture_id", plain("string", "With background \"image\": a capture to use as the backdrop.")},
        {"background_path", plain("string", "With background \"image\": an image file to use as the backdrop.")},
        {"padding", Schema::number(words("Space around the subject in pixels. Default 0 when transparent, 64 otherwise."),
                                   0.0, maxPadding)},
        {"corner_radius", Schema::number(words("Rounded corners of the whole picture."), 0.0, maxCornerRadius)},
        {"shadow", plain("boolean", "Soft shadow under the subject. Default true (false when transparent).")},
        {"crop_to_subject", plain("boolean", "Crop tight around the subject first.")},
    };
    return AgentTool{
        QStringLiteral("remove_background"), QStringLiteral("Remove background"),
        words("Cuts the subject (people, products, pets, objects) out of an image with Apple's on-device subject "
              "lifting, then optionally puts something new behind it: keep it \"transparent\" (PNG), a background style "
              "(list_styles \u2192 backgrounds, e.g. glassOcean, tarnwick, white), a solid color (#hex or name), or "
              "another image (background_capture_id / background_path). The shadow follows the subject's outline. Works "
              "best on photos; plain UI screenshots often have no clear subject."),
        false, false, Schema::object(properties(own, {&Schema::imageSource(), &editOutput()})), std::move(run)};
}

AgentTool beautifyTool(Handler run) {
    const Json own{
        {"preset", plain("string", "Preset name (list_styles \u2192 presets). Default: the user's active preset.")},
        {"background", plain("string", "Background style id (list_styles \u2192 backgrounds), e.g. glassTarnwick, "
                                       "ocean, white, none, desktop.")},
        {"padding", Schema::number(words("Padding in pixels."), 0.0, maxPadding)},
        {"corner_radius", Schema::number(words("Corner radius in pixels."), 0.0, maxCornerRadius)},
        {"window_shadow", plain("boolean", "Window captures: the shadow under the window.")},
    };
    return AgentTool{
        QStringLiteral("beautify_image"), QStringLiteral("Beautify an image"),
        words("Puts a capture on a gradient, glass or solid background with padding, rounded corners and a shadow, by "
              "preset name or explicit style. Window captures can also swap what is behind the window: \"desktop\" (the "
              "real desktop it was captured on), \"none\" (transparent) or any style."),
        false, false, Schema::object(properties(own, {&Schema::imageSource(), &editOutput()})), std::move(run)};
}

AgentTool combineTool(Handler run) {
    const Json own{
        {"captures", strings("Capture ids or absolute paths, in order (2 to 12).", 12)},
        {"direction", Schema::string(words("Stacking direction. Default vertical."), QStringList{"vertical", "horizontal"})},
        {"spacing", Schema::number(words("Gap in pixels. Default 24."), 0.0, 400.0)},
        {"fill", plain("string", "Background color, or \"transparent\". Default white.")},
        {"format", Schema::string(words("Image format."), formats)},
    };
    return AgentTool{
        QStringLiteral("combine_images"), QStringLiteral("Combine images"),
        words("Stacks several captures into one image, vertically or side by side, with spacing, e.g. before/after or a "
              "step-by-step strip."),
        false, false, Schema::object(properties(own, {&Schema::output()}), {"captures"}), std::move(run)};
}

AgentTool exportTool(Handler run) {
    const Json own{
        {"captures", strings("Capture ids or absolute paths.", 500)},
        {"as", Schema::string(words("Export form. Default \"files\"."), QStringList{"files", "pdf", "zip"})},
        {"destination", plain("string", "Folder (files) or file path (pdf/zip). Default: the user's save folder.")},
        {"format", Schema::string(words("files: convert images to this format."),
                                  QStringList{"original", "png", "jpg", "heic", "webp"})},
        {"max_width", Schema::integer(words("files: shrink images wider than this."), 16)},
        {"overwrite", plain("boolean", "Replace existing files instead of adding a number.")},
    };
    return AgentTool{
        QStringLiteral("export_captures"), QStringLiteral("Export captures"),
        words("Writes captures out of Framelux: as individual files (optionally converted to PNG/JPEG/HEIC/WebP and "
              "resized), as one PDF (one page per image), or as a ZIP. Default destination: the user's save folder."),
        false, false, Schema::object(own, {"captures"}), std::move(run)};
}

} // namespace

const Json& editOutput() {
    static const Json set = [] {
        Json s = Schema::output();
        Schema::merge(s, Json{
            {"save", Schema::string(words("\"new\" (default) saves a new capture; \"replace\" updates the original "
                                          "capture in history, keeping it editable."),
                                    QStringList{"new", "replace"})},
            {"open_in_editor", plain("boolean", "Open the result in Framelux's editor so the user can adjust it.")},
            {"format", Schema::string(words("Image format of the new capture."), formats)},
        });
        return s;
    }();
    return set;
}

const std::vector<AgentTool>& declarations() {
    static const std::vector<AgentTool> list{
        annotateTool([](ToolArgs args, ToolContext context) { return annotate(std::move(args), std::move(context)); }),
        redactTool([](ToolArgs args, ToolContext context) { return redact(std::move(args), std::move(context)); }),
        removeBackgroundTool(
            [](ToolArgs args, ToolContext context) { return removeBackground(std::move(args), std::move(context)); }),
        beautifyTool([](ToolArgs args, ToolContext context) { return beautify(std::move(args), std::move(context)); }),
        combineTool([](ToolArgs args, ToolContext context) { return combine(std::move(args), std::move(context)); }),
        exportTool(
            [](ToolArgs args, ToolContext context) { return exportCaptures(std::move(args), std::move(context)); }),
    };
    return list;
}

const std::vector<AgentTool>& tools() {
    static const std::vector<AgentTool> list = [] {
        std::vector<AgentTool> built;
        for (const AgentTool& tool : declarations())
            if (tool.run) built.push_back(tool);
        return built;
    }();
    return list;
}

} // namespace AnnotateActions
