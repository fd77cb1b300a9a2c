#pragma once
// The text fonts the editor offers, and the fonts annotations are measured
// and drawn with.
//
// Stored annotations, projects and agents name fonts by PostScript name
// ("HelveticaNeue-Bold"). Each name maps to an installed Debian font of the
// same character through one table; a name with no installed equivalent is
// not offered, and text that names it is set in the bold system font.
//
// Sizes are image pixels. The fonts returned here carry that size as their
// point size, which is one pixel per point on a 72-dpi device: measure with
// measure() and draw with forDevice() (or on an image set to 72 dpi).

#include <QFont>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QPaintDevice;

namespace FontChoices {

struct Choice {
    QString label;                         // shown in pickers
    std::optional<QString> postScriptName; // none: the bold system font
};

// The ten candidates, in picker order, "System" first.
const std::vector<Choice>& curated();
// The candidates usable here, in the same order; "System" always. Built once.
const std::vector<Choice>& available();
// The same filter with a given test of PostScript names (tests use it).
std::vector<Choice> availableWith(const std::function<bool(const QString& postScriptName)>& installed);

// The installed font standing in for a PostScript name, or none.
struct Equivalent {
    QString family;
    QString style;
};
std::optional<Equivalent> equivalent(const QString& postScriptName);
bool isInstalled(const QString& postScriptName);

// The desktop's general font, regular or bold.
QFont systemFont(double pixelSize);
QFont boldSystemFont(double pixelSize);
// The regular system font with the colour emoji font tried first, so
// emoji come out in colour rather than as black outlines.
QFont emojiFont(double pixelSize);
// The named font when it is installed, else the bold system font.
QFont font(const std::optional<QString>& postScriptName, double pixelSize);

// The box of a text: the widest line's advance by the number of lines times
// the line spacing (lines split at line breaks; an empty text is one line).
QSizeF measure(const QString& text, const QFont& font);

// The font with its point size set so that it draws at its pixel size on
// the device (a widget or an image of any resolution).
QFont forDevice(QFont font, const QPaintDevice& device);

} // namespace FontChoices
