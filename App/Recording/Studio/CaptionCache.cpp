#include "Recording/Studio/CaptionCache.h"

#include <QColorSpace>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <cmath>
#include <vector>

namespace {

QColor textColor(CaptionColor color) {
    return color == CaptionColor::yellow ? QColor::fromRgbF(1.0f, 0.86f, 0.2f) : QColor(Qt::white);
}

// The lines of `layout` wrapped at `width` and centred on the widest; its
// size in pixels. Lines that would start below `maxHeight` are left out.
QSizeF layOut(QTextLayout& layout, double width, double maxHeight) {
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<QTextLine> lines;
    double widest = 0, height = 0;
    for (QTextLine line = layout.createLine(); line.isValid() && height < maxHeight; line = layout.createLine()) {
        line.setLineWidth(width);
        widest = std::max(widest, line.naturalTextWidth());
        height += line.height();
        lines.push_back(line);
    }
    layout.endLayout();
    height = 0;
    for (QTextLine& line : lines) {
        line.setPosition(QPointF((widest - line.naturalTextWidth()) / 2, height));
        height += line.height();
    }
    return QSizeF(widest, height);
}


// A black layer whose alpha is `mask` × `opacity`.
QImage blackLayer(const cv::Mat& mask, double opacity) {
    QImage layer(mask.cols, mask.rows, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < mask.rows; ++y) {
        const uchar* in = mask.ptr<uchar>(y);
        auto* out = reinterpret_cast<QRgb*>(layer.scanLine(y));
        for (int x = 0; x < mask.cols; ++x) out[x] = qRgba(0, 0, 0, int(in[x] * opacity + 0.5));
    }
    return layer;
}

// The outline look under the text: the glyphs' outline stroked 0.14 f wide
// (the glyphs grown by half that, as the fill covers the inner half) in
// black at 95 %, over its shadow (0.06 f down, sigma 0.125 f, 70 %). Grown
// from the rendered glyphs, which costs the same for any amount of text.
void drawOutline(QPainter& painter, const QTextLayout& layout, QPointF at, QSize size, double f) {
    QImage glyphs(size, QImage::Format_Alpha8);
    glyphs.fill(0);
    {
        QPainter p(&glyphs);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::black);
        layout.draw(&p, at);
    }
    const cv::Mat alpha(glyphs.height(), glyphs.width(), CV_8UC1, glyphs.bits(), size_t(glyphs.bytesPerLine()));
    const int reach = std::max(1, int(std::lround(0.07 * f)));
    cv::Mat outline, shadow;
    cv::dilate(alpha, outline, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * reach + 1, 2 * reach + 1)));
    cv::GaussianBlur(outline, shadow, cv::Size(0, 0), 0.125 * f);
    painter.drawImage(QPointF(0, std::round(0.06 * f)), blackLayer(shadow, 0.7));
    painter.drawImage(QPointF(0, 0), blackLayer(outline, 0.95));
}

} // namespace

CaptionCache::Measures CaptionCache::measures(QSize render, double captionScale) {
    const double W = render.width(), H = render.height();
    const double f = std::min(W, H) * (W < H ? 0.052 : 0.04) * captionScale;
    return {f, f * 0.6, f * 0.35, f * 0.45, W * 0.84};
}

std::optional<QImage> CaptionCache::image(const CaptionLine& line, QSize render, const StudioStyle& style) {
    const std::lock_guard lock(m_mutex);
    const auto key = std::make_pair(line.id, line.text);
    if (const auto found = m_images.find(key); found != m_images.end()) return found->second;
    std::optional<QImage> drawn = draw(line.text, render, style);
    ++m_draws;
    if (drawn) m_images.emplace(key, *drawn);
    return drawn;
}

std::optional<QImage> CaptionCache::draw(const QString& text, QSize render, const StudioStyle& style) {
    const Measures m = measures(render, style.captionScale);
    if (!(m.fontSize > 0) || !std::isfinite(m.fontSize) || render.isEmpty()) return std::nullopt;
    // The interface's font, bold, at the caption's size.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(true);
    font.setPixelSize(std::max(1, int(std::lround(m.fontSize))));
    // Wrapped within the width, lines centred.
    QTextLayout layout(text, font);
    layout.setCacheEnabled(true);
    const QSizeF textSize = text.isEmpty() ? QSizeF(0, 0) : layOut(layout, m.wrapWidth, render.height());
    // The padded image, cut at the output's height.
    const int width = int(std::ceil(textSize.width() + 2 * m.padX));
    const int height = std::min(int(std::ceil(textSize.height() + 2 * m.padY)), render.height());
    if (width < 1 || height < 1) return std::nullopt;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.setColorSpace(QColorSpace::SRgb);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF at(m.padX, m.padY);
    // The box, or the outline with its shadow.
    if (style.captionLook == CaptionLook::box) {
        QPainterPath box;
        box.addRoundedRect(QRectF(0, 0, width, std::ceil(textSize.height() + 2 * m.padY)), m.radius, m.radius);
        painter.fillPath(box, QColor(0, 0, 0, int(std::lround(0.62 * 255))));
    } else if (!text.isEmpty()) {
        drawOutline(painter, layout, at, image.size(), m.fontSize);
    }
    // The text itself.
    painter.setPen(textColor(style.captionColor));
    if (!text.isEmpty()) layout.draw(&painter, at);
    painter.end();
    return image;
}
