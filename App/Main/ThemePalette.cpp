#include "Main/ThemePalette.h"

#include "Main/Brand.h"
#include "Platform/Appearance.h"

#include <QApplication>
#include <optional>
#include <utility>

namespace ThemePalette {

namespace {

bool isLight(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() >= 0.5; }

// The palette from before the dark one went in; none while it is not in.
std::optional<QPalette> g_replaced;
QMetaObject::Connection g_following;

void apply() {
    const bool dark = Appearance::current().isDark();
    const Appearance::OwnPalette own; // the desktop's palette stays what decides without a portal
    if (dark && !g_replaced && isLight(QApplication::palette())) {
        g_replaced = QApplication::palette();
        QApplication::setPalette(ThemePalette::dark());
    } else if (!dark && g_replaced) {
        const QPalette before = *g_replaced;
        g_replaced.reset();
        QApplication::setPalette(before);
    }
}

} // namespace

QPalette dark() {
    const QColor window(0x1f, 0x22, 0x2a);
    const QColor base(0x17, 0x1a, 0x21);
    const QColor button(0x2c, 0x30, 0x3a);
    const QColor text = Brand::primary(true);
    const QColor quiet = Brand::secondary(true);
    QPalette p(window);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, off ? quiet : text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, button);
        p.setColor(group, QPalette::Text, off ? quiet : text);
        p.setColor(group, QPalette::PlaceholderText, Brand::withOpacity(text, 0.4));
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, off ? quiet : text);
        p.setColor(group, QPalette::BrightText, Brand::coral());
        p.setColor(group, QPalette::ToolTipBase, button);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Highlight, off ? button.lighter(130) : Brand::blue());
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, Brand::sky());
        p.setColor(group, QPalette::LinkVisited, Brand::violet());
        p.setColor(group, QPalette::Light, button.lighter(150));
        p.setColor(group, QPalette::Midlight, button.lighter(125));
        p.setColor(group, QPalette::Mid, button.darker(120));
        p.setColor(group, QPalette::Dark, button.darker(160));
        p.setColor(group, QPalette::Shadow, Qt::black);
    }
    return p;
}

void follow() {
    if (g_following) return;
    g_following = QObject::connect(&Appearance::notifier(), &AppearanceNotifier::changed, qApp, [] { apply(); });
    apply();
}

void stopFollowing() {
    QObject::disconnect(g_following);
    g_following = {};
    const Appearance::OwnPalette own;
    if (g_replaced) QApplication::setPalette(*std::exchange(g_replaced, std::nullopt));
}

} // namespace ThemePalette
