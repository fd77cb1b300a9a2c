#pragma once
// The desktop's light or dark appearance. The system one reads the
// freedesktop settings portal (org.freedesktop.appearance color-scheme) and
// follows its changes; without a portal answer it judges the application
// palette's lightness. Tests install a FakeAppearance.

#include <QObject>
#include <functional>
#include <optional>

class QWidget;

class Appearance;

// Tells whoever draws with the appearance that it changed: the scheme of the
// appearance in use moved, or another appearance was installed. Always on
// the GUI thread.
class AppearanceNotifier final : public QObject {
    Q_OBJECT
signals:
    void changed();
};

class Appearance : public QObject {
    Q_OBJECT
public:
    enum class Scheme { light, dark };

    virtual Scheme scheme() const = 0;
    bool isDark() const { return scheme() == Scheme::dark; }

    // The appearance in use (the system one unless a test installed another).
    static Appearance& current();
    static void setCurrent(Appearance* appearance); // nullptr restores the system one

    // Which scheme a portal color-scheme value asks for: 1 prefers dark,
    // 2 prefers light, anything else has no preference.
    static std::optional<Scheme> fromPortalValue(uint value);

    // While one lives, a change of the application palette is the app's own
    // doing (a palette that follows the appearance), not the desktop's
    // word on it: the system appearance does not judge it.
    struct OwnPalette {
        OwnPalette();
        ~OwnPalette();
        OwnPalette(const OwnPalette&) = delete;
        OwnPalette& operator=(const OwnPalette&) = delete;
    };

    // Connect here to hear of changes.
    static AppearanceNotifier& notifier();
    // Repaints the widget whenever the appearance changes, after `also`
    // (when given) has restyled what the widget does not paint itself.
    static void repaintOnChange(QWidget* widget, std::function<void()> also = {});

protected:
    using QObject::QObject;
    // Implementations call this after their scheme changed.
    void announce();
};

class FakeAppearance final : public Appearance {
    Q_OBJECT
public:
    explicit FakeAppearance(Scheme scheme = Scheme::light) : m_scheme(scheme) {}
    Scheme scheme() const override { return m_scheme; }
    void setScheme(Scheme scheme);

private:
    Scheme m_scheme;
};
