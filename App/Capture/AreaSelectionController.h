#pragma once
// One area selection: an overlay on every display (the frozen screenshot of
// that display underneath when asked), one rectangle picked with the mouse
// or the keyboard, the exact-size entry and, in all-in-one mode, the action
// bar. Ends exactly once, handing one Outcome to onComplete.
//
// Rectangles are in points relative to the top-left corner of the target's
// display, y downward.

#include "Capture/SelectionAction.h"
#include "Platform/ScreenSource.h"
#include "Platform/Task.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class SelectionView;
class ActionBarPanel;

class AreaSelectionController : public QObject {
    Q_OBJECT
public:
    // The display a selection was made on.
    struct Target {
        QPointer<QScreen> screen;
        DisplayInfo display;
        std::optional<QImage> frozen; // the whole display in pixels, taken at the start
    };

    struct Outcome {
        enum class Kind { selected, action, cancelled, switchToWindowPicker };
        Kind kind = Kind::cancelled;
        SelectionAction action = SelectionAction::capture; // only for `action`
        QRectF rect;
        Target target;

        static Outcome selected(const QRectF& r, const Target& t) { return {Kind::selected, {}, r, t}; }
        static Outcome chosen(SelectionAction a, const QRectF& r, const Target& t) { return {Kind::action, a, r, t}; }
        static Outcome cancelled() { return {}; }
        static Outcome switchToWindowPicker() { return {Kind::switchToWindowPicker, {}, {}, {}}; }
    };

    struct InitialSelection {
        QRectF rect;
        quint32 displayID = 0;
    };

    struct SizePreset {
        QString label;
        QSize size; // pixels
    };
    static const std::array<SizePreset, 4> sizePresets;

    class SizeEntryPanel;

    AreaSelectionController(bool freeze, bool showActions, QString hint, bool adjustable, bool allowWindowSwitch,
                            std::optional<InitialSelection> initialSelection,
                            std::function<void(const Outcome&)> onComplete);
    ~AreaSelectionController() override;

    // Builds the overlay; returns once it is up. Throws when the displays
    // cannot be read (nothing has been shown then).
    QCoro::Task<> begin();

    void finish(const Outcome& outcome);
    bool finished() const { return m_finished; }
    bool showActions() const { return m_showActions; }
    bool allowWindowSwitch() const { return m_allowWindowSwitch; }

    std::vector<SelectionView*> selectionViews() const;
    void showActionBar(const QRectF& rect, const Target& target);
    ActionBarPanel* actionBar() const;
    SizeEntryPanel* sizeEntry() const;

    void showSizeEntry();
    void dismissSizeEntry();
    // `size` in pixels of the final image; centred on the pointer.
    void applySize(const QSizeF& size);

    // Confirms the committed rectangle, or the whole display under the pointer.
    void confirm();
    // The first view that has a committed rectangle, if any.
    SelectionView* firstCommittedView() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void endWith(const QRectF& rect, const Target& target);
    void makeKey(SelectionView* view);

    bool m_freeze;
    bool m_showActions;
    QString m_hint;
    bool m_adjustable;
    bool m_allowWindowSwitch;
    std::optional<InitialSelection> m_initialSelection;
    std::function<void(const Outcome&)> m_onComplete;

    std::vector<QPointer<SelectionView>> m_windows;
    std::map<quint32, Target> m_targets;
    bool m_keyMonitor = false;
    QPointer<ActionBarPanel> m_actionBar;
    QPointer<SizeEntryPanel> m_sizeEntry;
    bool m_finished = false;
};
