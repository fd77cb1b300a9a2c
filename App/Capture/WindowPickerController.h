#pragma once
// Lets the user choose one window of another application by clicking it:
// an overlay on every display dims the screen, highlights the window under
// the pointer and names its application. Ends once with the window's id, or
// with none after Esc or a click where no window is highlighted.

#include "Platform/Task.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QScreen;
class PickerView;
struct WindowInfo;

class WindowPickerController : public QObject {
    Q_OBJECT
public:
    struct Info {
        quint32 id = 0;
        QRectF frame; // global points, top-left origin
        QString ownerName;
    };
    using OnPick = std::function<void(std::optional<quint32> windowID, QScreen* screen)>;

    explicit WindowPickerController(OnPick onPick);
    ~WindowPickerController() override;

    // Shows the picker; the result arrives through onPick.
    void begin();
    // The frontmost eligible window holding a global point.
    std::optional<Info> window(const QPointF& globalPoint) const;
    const std::vector<Info>& windowList() const { return m_windowList; }
    std::vector<PickerView*> overlays() const;
    bool finished() const { return m_finished; }

    // The windows a user may pick, front to back: ordinary windows of other
    // processes, larger than 40 points both ways, not nearly transparent.
    static std::vector<Info> eligible(const std::vector<WindowInfo>& windows);

    void finish(std::optional<quint32> windowID);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshWindowList();
    QCoro::Task<> showOverlays();

    std::vector<Info> m_windowList;
    std::vector<QPointer<PickerView>> m_overlays;
    bool m_keyMonitor = false;
    bool m_finished = false;
    OnPick m_onPick;
};
