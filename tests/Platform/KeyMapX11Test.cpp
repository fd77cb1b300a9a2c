// The key-position table against a real X server: every position's X key
// code carries, on a US layout, the symbol the table names for it, and no
// two positions share a key code.

#include "Platform/KeyMap.h"
#include "TestSupport.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace inKeyMapX11Test {

TEST(KeyMapX11, EveryPositionCarriesItsUSSymbol) {
    REQUIRE_X_SERVER();
    TestSupport::output("setxkbmap", {"us"});
    // "keycode  38 = 0x0061 (a) 0x0041 (A) ..." for every key of the layout.
    QMap<quint32, QSet<quint32>> symbols;
    const QRegularExpression line(QStringLiteral("^[ \\t]*(\\d+)[ \\t]+(.*)$"), QRegularExpression::MultilineOption);
    const QRegularExpression hex(QStringLiteral("0x([0-9a-f]+)"));
    for (auto it = line.globalMatch(TestSupport::output("xmodmap", {"-pk"})); it.hasNext();) {
        const auto m = it.next();
        for (auto h = hex.globalMatch(m.captured(2)); h.hasNext();)
            symbols[m.captured(1).toUInt()].insert(h.next().captured(1).toUInt(nullptr, 16));
    }
    ASSERT_GT(symbols.size(), 100) << "xmodmap -pk gave no key table";
    QSet<quint32> seen;
    int checked = 0;
    for (quint16 code = 0; code < 128; ++code) {
        const quint32 position = KeyMap::positionForKeyCode(code);
        const quint32 keysym = KeyMap::keysymForKeyCode(code);
        if (!keysym) continue;
        SCOPED_TRACE(code);
        ASSERT_NE(position, 0u);
        EXPECT_FALSE(seen.contains(position)) << "two positions share X key code " << position;
        seen.insert(position);
        EXPECT_EQ(KeyMap::keyCodeForPosition(position), std::optional<quint16>(code));
        // F13 to F20 carry the desktop's launcher symbols on Linux keymaps.
        if (keysym >= XK_F13 && keysym <= XK_F20) continue;
        EXPECT_TRUE(symbols.value(position).contains(keysym))
            << "X key code " << position << " does not type " << std::hex << keysym;
        ++checked;
    }
    EXPECT_GT(checked, 90);
    EXPECT_EQ(KeyMap::keyCodeForPosition(0), std::nullopt);
    EXPECT_EQ(KeyMap::keyCodeForPosition(254), std::nullopt);
}

} // namespace inKeyMapX11Test
