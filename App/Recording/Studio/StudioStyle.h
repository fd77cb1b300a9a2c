#pragma once
// The studio look of a recording: background, padding, rounded corners and
// shadow around the movie, the output's shape, zoom and pointer, click
// ripples, burnt-in captions and the camera bubble. A plain value that lives
// in memory only. Sizes are fractions of the output or multipliers, never
// pixels; the numbers are not range-checked here (the scene reads them).

#include "Base/RawEnum.h"

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <optional>

enum class VideoShape { original, wide, vertical, square };
FL_RAW_ENUM(VideoShape, {VideoShape::original, "original"}, {VideoShape::wide, "wide"},
            {VideoShape::vertical, "vertical"}, {VideoShape::square, "square"})

enum class VideoFraming { fit, follow };
FL_RAW_ENUM(VideoFraming, {VideoFraming::fit, "fit"}, {VideoFraming::follow, "follow"})

enum class CaptionPosition { bottom, top };
FL_RAW_ENUM(CaptionPosition, {CaptionPosition::bottom, "bottom"}, {CaptionPosition::top, "top"})

enum class CaptionLook { box, outline };
FL_RAW_ENUM(CaptionLook, {CaptionLook::box, "box"}, {CaptionLook::outline, "outline"})

enum class CaptionColor { white, yellow };
FL_RAW_ENUM(CaptionColor, {CaptionColor::white, "white"}, {CaptionColor::yellow, "yellow"})

// Where the camera bubble stands: where it stood while recording, or pinned.
enum class WebcamCorner { recorded, topLeft, topRight, bottomLeft, bottomRight };
FL_RAW_ENUM(WebcamCorner, {WebcamCorner::recorded, "recorded"}, {WebcamCorner::topLeft, "topLeft"},
            {WebcamCorner::topRight, "topRight"}, {WebcamCorner::bottomLeft, "bottomLeft"},
            {WebcamCorner::bottomRight, "bottomRight"})

enum class WebcamShape { circle, rounded };
FL_RAW_ENUM(WebcamShape, {WebcamShape::circle, "circle"}, {WebcamShape::rounded, "rounded"})

struct StudioStyle {
    // A background style id; absent: no frame at all (no padding, corners
    // or shadow), the movie fitted into the whole output over black.
    std::optional<QString> background;
    double padding = 0.06;       // of the output's shorter side
    double cornerRadius = 0.014; // of the output's shorter side
    bool shadow = true;
    VideoShape shape = VideoShape::original;
    VideoFraming framing = VideoFraming::fit;
    bool followPointer = true;     // zooms aim at the pointer, not their own centre
    double pointerScale = 1.0;     // 1: the size the pointer had on screen
    double pointerSmoothing = 0.6; // window: pointerSmoothing × 0.3 + 0.04 s
    bool clickRipples = true;
    bool captions = false;
    double captionScale = 1.0;
    CaptionPosition captionPosition = CaptionPosition::bottom;
    CaptionLook captionLook = CaptionLook::box;
    CaptionColor captionColor = CaptionColor::white;
    bool webcamVisible = true;
    WebcamCorner webcamCorner = WebcamCorner::recorded;
    double webcamScale = 1.0;
    WebcamShape webcamShape = WebcamShape::circle;
    bool webcamBlur = false;

    // Field by field; a NaN number makes a style unequal even to itself.
    bool operator==(const StudioStyle&) const = default;

    static constexpr int kMaxBackgroundSide = 16384;

    // The output size in pixels for a source of `source` display pixels:
    // the source's own size (original), or 16:9, 9:16 or 1:1 from its
    // longer side (capped at 3840 wide, 2160 high, 2160 square); then
    // fitted within `longEdgeLimit`; each side even and at least 2.
    QSize renderSize(QSizeF source, std::optional<double> longEdgeLimit = std::nullopt) const;

    // The background filled as the image editor fills it (y downwards), an
    // sRGB ARGB32 premultiplied image of the size truncated to whole pixels.
    // None without a background, for an unknown id, or when a side is under
    // 2 or over kMaxBackgroundSide pixels (or not a number). Styles that draw
    // nothing (none, desktop, customImage) give a transparent image.
    std::optional<QImage> backgroundImage(QSizeF size) const;
};
