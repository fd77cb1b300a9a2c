#pragma once
// Burnt-in captions: a caption's text typeset once into a small transparent
// image (text on a translucent dark box, or outlined text with a shadow),
// and the images of one scene kept so that every frame that shows a caption
// only places it. Safe to use from many threads.

#include "Recording/Studio/StudioStyle.h"
#include "Recording/Timeline/RecordingTimeline.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QUuid>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

class CaptionCache {
public:
    // The measures of a caption in an output of `render` pixels.
    struct Measures {
        double fontSize = 0;
        double padX = 0;
        double padY = 0;
        double radius = 0; // of the box
        double wrapWidth = 0;
    };
    static Measures measures(QSize render, double captionScale);

    // The line's image, drawn on first use; none when it cannot be drawn
    // (then it is tried again next time). Keyed by id and text, so an
    // edited line sharing an id with another is drawn afresh.
    std::optional<QImage> image(const CaptionLine& line, QSize render, const StudioStyle& style);

    // `text` drawn for an output of `render` pixels, ARGB32 premultiplied
    // and y downwards, no taller than the output.
    static std::optional<QImage> draw(const QString& text, QSize render, const StudioStyle& style);

    // How many images this cache has drawn.
    int draws() const { return m_draws.load(); }

private:
    std::mutex m_mutex;
    std::map<std::pair<QUuid, QString>, QImage> m_images;
    std::atomic<int> m_draws{0};
};
