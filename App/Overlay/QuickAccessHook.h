#pragma once
// How a finished capture reaches the Quick Access thumbnail stack. The
// output pipeline calls add()/addMedia(); by default they show the item in
// the stack, and tests may install a hook of their own instead.

#include <QImage>
#include <QString>
#include <functional>

namespace QuickAccess {

struct NewItem {
    enum class Kind { image, video, gif };
    Kind kind = Kind::image;
    QString file;       // the stored capture file
    QImage image;       // images: the final bitmap (its device pixel ratio is the scale)
    double scale = 1;   // images: pixels per point
};

// A still capture stored in the history; the stack keeps a thumbnail of
// the image, never the image.
void add(const QString& file, const QImage& image, double scale);
// A movie or GIF stored in the history.
void addMedia(const QString& file, bool isGIF);

using AddHook = std::function<void(const NewItem& item)>;
void setAddHook(AddHook hook); // an empty hook turns the calls off
void restoreDefaultHook();

} // namespace QuickAccess
