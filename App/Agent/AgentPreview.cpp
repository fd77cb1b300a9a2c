// The preview image of a tool result, as the user's image-sharing choice
// allows: the full preview (sensitive text pixelated when asked), the
// recognised text only, or nothing. Sizes are kept within what clients
// accept: past the Base64 budget a preview becomes a JPEG of falling
// quality, then smaller.

#include "Agent/AgentFiles.h"

#include "Agent/AgentAccess.h"
#include "Agent/AgentImage.h"
#include "Agent/PreviewRedaction.h"
#include "OCR/TextRecognizer.h"
#include "Formats/ImageFiles.h"
#include "Formats/ImageUtils.h"

#include <QColorSpace>
#include <cmath>
#include <functional>

namespace AgentFiles {

namespace {

constexpr qint64 maxPNGPixels = 360000;
constexpr double jpegQualities[] = {0.82, 0.7, 0.6};
constexpr double shrinkStep = 0.75;

qsizetype base64Length(qsizetype bytes) { return (bytes + 2) / 3 * 4; }

QImage atUnitRatio(QImage image) {
    image.setDevicePixelRatio(1);
    return image;
}

// ImageUtils::scaled's reduction (premultiplied sRGB, the covered source
// pixels averaged) through Qt's smooth scaler, many times faster than the
// general area filter at the uneven ratios previews take.
QImage shrunk(const QImage& image, QSize size) {
    QImage source = ImageUtils::convertedToSRGB(image);
    if (source.format() != QImage::Format_RGB32 && source.format() != QImage::Format_ARGB32_Premultiplied)
        source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out = source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (out.isNull()) return ImageUtils::scaled(image, QSizeF(size));
    // Opaque pixels read the same either way; the preview keeps the form
    // (and so the encoding) every reduction has.
    if (out.format() == QImage::Format_RGB32) out.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    out.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return out;
}

} // namespace

std::pair<QImage, double> reduced(const QImage& input) {
    const QImage image = atUnitRatio(input);
    const int longest = std::max(image.width(), image.height());
    if (longest <= 0 || double(previewMaxSide) / longest >= 1) return {image, 1.0};
    const double s = double(previewMaxSide) / longest;
    const QSizeF size(std::max(1.0, std::round(image.width() * s)), std::max(1.0, std::round(image.height() * s)));
    const QColorSpace space = image.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        // Pixels in another colour space are averaged as they are encoded and
        // only the reduced picture is converted: converting a 4K picture whole
        // takes longer than the rest of its preview.
        QImage unconverted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        unconverted.setColorSpace(QColorSpace());
        QImage small = shrunk(unconverted, size.toSize());
        small.setColorSpace(space);
        return {atUnitRatio(ImageUtils::convertedToSRGB(small)), s};
    }
    return {atUnitRatio(shrunk(image, size.toSize())), s};
}

std::optional<EncodedPreview> encodePreview(const QImage& input, double scale, qsizetype budget) {
    if (budget <= 0) budget = previewBudgetBytes;
    const QImage working = atUnitRatio(input);
    if (working.isNull()) return std::nullopt;
    const bool alpha = AgentImage::hasAlpha(working);
    if (alpha && qint64(working.width()) * working.height() <= maxPNGPixels) {
        if (const std::optional<QByteArray> png = ImageUtils::pngData(working);
            png && base64Length(png->size()) <= budget)
            return EncodedPreview{png->toBase64(), QStringLiteral("image/png"), working.size(), scale};
    }
    const QImage opaque = alpha ? AgentImage::flattened(working) : working;
    std::optional<QByteArray> jpeg;
    for (const double quality : jpegQualities) {
        jpeg = ImageUtils::jpegData(opaque, quality);
        if (!jpeg) return std::nullopt;
        if (base64Length(jpeg->size()) <= budget)
            return EncodedPreview{jpeg->toBase64(), QStringLiteral("image/jpeg"), opaque.size(), scale};
    }
    // Still too large: smaller steps at the lowest quality.
    QImage smaller = opaque;
    while (smaller.width() > 16 && smaller.height() > 16) {
        const QSizeF size(std::max(1.0, std::round(smaller.width() * shrinkStep)),
                          std::max(1.0, std::round(smaller.height() * shrinkStep)));
        smaller = atUnitRatio(ImageUtils::scaled(smaller, size));
        jpeg = ImageUtils::jpegData(smaller, jpegQualities[std::size(jpegQualities) - 1]);
        if (!jpeg) return std::nullopt;
        if (base64Length(jpeg->size()) <= budget) break;
    }
    if (!jpeg || base64Length(jpeg->size()) > budget) return std::nullopt;
    return EncodedPreview{jpeg->toBase64(), QStringLiteral("image/jpeg"), smaller.size(),
                          scale * double(smaller.width()) / double(working.width())};
}

namespace {

bool previewsOff(ToolOutput* output) {
    if (AgentAccess::shared().imageSharing() != AgentAccess::ImageSharing::none) return false;
    output->json["preview"] = "Image previews are turned off by the user (Framelux \u25B8 AI Agents).";
    return true;
}

} // namespace

namespace {

void attachEncoded(const EncodedPreview& encoded, ToolOutput* output) {
    output->images.push_back(ToolImage{encoded.base64, encoded.mime});
    output->json["preview"] = Json{{"width", encoded.size.width()},
                                   {"height", encoded.size.height()},
                                   {"scale", std::round(encoded.scale * 10000) / 10000}};
}

// The preview of what `prepare` makes of the image (the image itself
// without it); false when it makes nothing. A full preview without masking
// is made in one job on the thread pool: each hop back to the GUI thread
// waits for whatever that thread is doing.
QCoro::Task<bool> attachPrepared(QImage image, ToolOutput* output,
                                 std::function<std::optional<QImage>(const QImage&)> prepare,
                                 CancellationToken cancellation) {
    if (previewsOff(output)) co_return true;
    const AgentAccess& access = AgentAccess::shared();
    const bool oneJob = access.imageSharing() == AgentAccess::ImageSharing::full && !access.redactForAgents();
    struct Made {
        QImage working;
        double scale = 1;
        std::optional<EncodedPreview> encoded;
    };
    auto making = runBlocking([image, prepare, oneJob]() -> std::optional<Made> {
        const std::optional<QImage> source = prepare ? prepare(image) : std::optional<QImage>(image);
        if (!source) return std::nullopt;
        auto [working, scale] = reduced(*source);
        Made made{working, scale, std::nullopt};
        if (oneJob) made.encoded = encodePreview(working, scale);
        return made;
    });
    const std::optional<Made> made = co_await std::move(making);
    if (!made) co_return false;
    if (oneJob) {
        if (made->encoded) attachEncoded(*made->encoded, output);
        co_return true;
    }
    auto attaching = attachReducedPreview(made->working, made->scale, output, true, std::move(cancellation));
    co_await std::move(attaching);
    co_return true;
}

} // namespace

QCoro::Task<> attachPreview(QImage image, ToolOutput* output, bool wanted, CancellationToken cancellation) {
    if (!wanted) co_return;
    auto attaching = attachPrepared(std::move(image), output, {}, std::move(cancellation));
    co_await std::move(attaching);
}

QCoro::Task<bool> attachStoredPNGPreview(QImage image, ToolOutput* output, CancellationToken cancellation) {
    auto attaching = attachPrepared(std::move(image), output, ImageUtils::asReadFromPNG, std::move(cancellation));
    const bool made = co_await std::move(attaching);
    co_return made;
}

QCoro::Task<> attachReducedPreview(QImage working, double scale, ToolOutput* output, bool wanted,
                                   CancellationToken cancellation, qsizetype budget) {
    if (!wanted || previewsOff(output)) co_return;
    AgentAccess& access = AgentAccess::shared();
    const AgentAccess::ImageSharing sharing = access.imageSharing();

    if (sharing == AgentAccess::ImageSharing::textOnly) {
        QString text;
        try {
            auto recognizing = TextRecognizer::recognize(working, cancellation);
            text = co_await std::move(recognizing);
        } catch (const std::exception& e) {
            if (cancellation.isCancelled()) co_return;
            qWarning("Framelux: no text for the agent's preview: %s", e.what());
        }
        if (access.redactForAgents()) text = PreviewRedaction::redactText(text);
        output->json["image_text"] = text.toStdString();
        output->json["preview"] = "Image previews are off. The user shares text only (Framelux \u25B8 AI Agents).";
        co_return;
    }

    if (access.redactForAgents()) {
        auto scanning = PreviewRedaction::scan(working, cancellation);
        const std::vector<PreviewRedaction::Hit> hits = co_await std::move(scanning);
        // A stopped scan found nothing: nothing unmasked goes out.
        if (cancellation.isCancelled()) co_return;
        if (!hits.empty()) {
            std::vector<QRectF> rects;
            for (const auto& hit : hits) rects.push_back(hit.rect);
            working = AgentImage::pixelate(working, rects);
            output->json["preview_note"] = PreviewRedaction::note(hits).toStdString();
        }
    }

    if (cancellation.isCancelled()) co_return; // nobody waits for the preview any more
    auto encoding = runBlocking([working, scale, budget] { return encodePreview(working, scale, budget); });
    const std::optional<EncodedPreview> encoded = co_await std::move(encoding);
    if (!encoded) co_return;
    attachEncoded(*encoded, output);
}

} // namespace AgentFiles
