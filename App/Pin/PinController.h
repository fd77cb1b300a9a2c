#pragma once
// Pinned screenshots: images that float above other windows in panels of
// their own, any number at once, hidden and shown together or all closed.
// Pins end with the process. GUI thread only.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <optional>
#include <vector>

#include "Pin/PinPanel.h"
class QMenu;

class PinController final : public QObject {
    Q_OBJECT
public:
    // Opens a pin with the image at its size in points (pixels over the
    // device pixel ratio), shrunk to fit 0.7 of the visible frame of the
    // screen under the pointer. With a rectangle (global coordinates, y
    // downwards) the pin's bottom-left corner sits on the rectangle's;
    // without one the pin is centred on that screen.
    static void show(const QImage& image, std::optional<QRectF> near = std::nullopt);
    // Closes every pin.
    static void closeAll();
    // Hides every pin, or shows them again, with a toast saying which.
    static void hideAll();
    // Whether the pins are hidden right now.
    static bool pinsHidden();
    static int pinCount();
    // The open pins, in opening order.
    static const std::vector<PinController*>& pins();

    PinPanel* window() const { return m_window; }
    const QImage& image() const { return m_image; }
    QMenu* buildMenu();

    // Menu actions.
    void copyImage();
    void saveImage();
    void annotate();
    void extractText();
    void printImage();
    void setOpacity(int percent);
    void closePin();

private:
    PinController(QImage image, std::optional<QRectF> near);
    void windowWillClose();

    QPointer<PinPanel> m_window;
    QImage m_image;
};
