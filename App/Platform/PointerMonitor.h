#pragma once
// A passive, system-wide view of pointer clicks and of the pointer itself:
// presses of the primary and secondary buttons in any application (never
// taken from it), where the pointer is, and the image it shows. The X11
// backend listens to XInput2 raw button events on the root window and reads
// the pointer image through XFixes.

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <functional>
#include <memory>
#include <optional>

class GlobalPointerMonitor {
public:
    // The logical button pressed, after the user's button mapping.
    enum class Button { primary, secondary };
    using Handler = std::function<void(Button button)>;

    // Starts observing; each press reaches the handler on the GUI thread, on
    // a later turn of the event loop. None when the system cannot observe clicks.
    static std::unique_ptr<GlobalPointerMonitor> start(Handler handler);
    ~GlobalPointerMonitor();

    GlobalPointerMonitor(const GlobalPointerMonitor&) = delete;
    GlobalPointerMonitor& operator=(const GlobalPointerMonitor&) = delete;

private:
    explicit GlobalPointerMonitor(Handler handler) : m_handler(std::move(handler)) {}
    friend class RawInputSource;
    Handler m_handler;
};

namespace PointerImage {

struct Image {
    QImage image;        // straight ARGB; devicePixelRatio 1
    QPointF hotSpot;     // pixels from the image's top-left corner
    quint32 serial = 0;  // changes when the shown image changes
};

// The pointer image shown now, whichever application set it; none when
// the system does not say.
std::optional<Image> current();

} // namespace PointerImage
