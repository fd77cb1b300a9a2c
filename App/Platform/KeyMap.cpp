#include "Platform/KeyMap.h"

#include <QGuiApplication>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

struct KeyEntry {
    quint16 keyCode;
    quint32 keysym;
    int qtKey;
    quint8 xKeyCode; // the X key code of that position (evdev: the kernel's code + 8)
};

// By position on the ANSI keyboard; the keysym is the unshifted symbol of
// that key on a US layout, the X key code names the position itself, which
// no layout moves.
constexpr KeyEntry kKeys[] = {
    {0, XK_a, Qt::Key_A, 38}, {1, XK_s, Qt::Key_S, 39}, {2, XK_d, Qt::Key_D, 40}, {3, XK_f, Qt::Key_F, 41},
    {4, XK_h, Qt::Key_H, 43}, {5, XK_g, Qt::Key_G, 42}, {6, XK_z, Qt::Key_Z, 52}, {7, XK_x, Qt::Key_X, 53},
    {8, XK_c, Qt::Key_C, 54}, {9, XK_v, Qt::Key_V, 55}, {10, XK_less, Qt::Key_Less, 94}, {11, XK_b, Qt::Key_B, 56},
    {12, XK_q, Qt::Key_Q, 24}, {13, XK_w, Qt::Key_W, 25}, {14, XK_e, Qt::Key_E, 26}, {15, XK_r, Qt::Key_R, 27},
    {16, XK_y, Qt::Key_Y, 29}, {17, XK_t, Qt::Key_T, 28}, {18, XK_1, Qt::Key_1, 10}, {19, XK_2, Qt::Key_2, 11},
    {20, XK_3, Qt::Key_3, 12}, {21, XK_4, Qt::Key_4, 13}, {22, XK_6, Qt::Key_6, 15}, {23, XK_5, Qt::Key_5, 14},
    {24, XK_equal, Qt::Key_Equal, 21}, {25, XK_9, Qt::Key_9, 18}, {26, XK_7, Qt::Key_7, 16},
    {27, XK_minus, Qt::Key_Minus, 20}, {28, XK_8, Qt::Key_8, 17}, {29, XK_0, Qt::Key_0, 19},
    {30, XK_bracketright, Qt::Key_BracketRight, 35}, {31, XK_o, Qt::Key_O, 32}, {32, XK_u, Qt::Key_U, 30},
    {33, XK_bracketleft, Qt::Key_BracketLeft, 34}, {34, XK_i, Qt::Key_I, 31}, {35, XK_p, Qt::Key_P, 33},
    {36, XK_Return, Qt::Key_Return, 36}, {37, XK_l, Qt::Key_L, 46}, {38, XK_j, Qt::Key_J, 44},
    {39, XK_apostrophe, Qt::Key_Apostrophe, 48}, {40, XK_k, Qt::Key_K, 45},
    {41, XK_semicolon, Qt::Key_Semicolon, 47}, {42, XK_backslash, Qt::Key_Backslash, 51},
    {43, XK_comma, Qt::Key_Comma, 59}, {44, XK_slash, Qt::Key_Slash, 61}, {45, XK_n, Qt::Key_N, 57},
    {46, XK_m, Qt::Key_M, 58}, {47, XK_period, Qt::Key_Period, 60}, {48, XK_Tab, Qt::Key_Tab, 23},
    {49, XK_space, Qt::Key_Space, 65}, {50, XK_grave, Qt::Key_QuoteLeft, 49},
    {51, XK_BackSpace, Qt::Key_Backspace, 22}, {53, XK_Escape, Qt::Key_Escape, 9}, {64, XK_F17, Qt::Key_F17, 195},
    {65, XK_KP_Decimal, -1, 91}, {67, XK_KP_Multiply, -1, 63}, {69, XK_KP_Add, -1, 86},
    {71, XK_Num_Lock, Qt::Key_NumLock, 77}, {75, XK_KP_Divide, -1, 106}, {76, XK_KP_Enter, Qt::Key_Enter, 104},
    {78, XK_KP_Subtract, -1, 82}, {79, XK_F18, Qt::Key_F18, 196}, {80, XK_F19, Qt::Key_F19, 197},
    {81, XK_KP_Equal, -1, 125}, {82, XK_KP_0, -1, 90}, {83, XK_KP_1, -1, 87}, {84, XK_KP_2, -1, 88},
    {85, XK_KP_3, -1, 89}, {86, XK_KP_4, -1, 83}, {87, XK_KP_5, -1, 84}, {88, XK_KP_6, -1, 85},
    {89, XK_KP_7, -1, 79}, {90, XK_F20, Qt::Key_F20, 198}, {91, XK_KP_8, -1, 80}, {92, XK_KP_9, -1, 81},
    {96, XK_F5, Qt::Key_F5, 71}, {97, XK_F6, Qt::Key_F6, 72}, {98, XK_F7, Qt::Key_F7, 73},
    {99, XK_F3, Qt::Key_F3, 69}, {100, XK_F8, Qt::Key_F8, 74}, {101, XK_F9, Qt::Key_F9, 75},
    {103, XK_F11, Qt::Key_F11, 95}, {105, XK_F13, Qt::Key_F13, 191}, {106, XK_F16, Qt::Key_F16, 194},
    {107, XK_F14, Qt::Key_F14, 192}, {109, XK_F10, Qt::Key_F10, 76}, {111, XK_F12, Qt::Key_F12, 96},
    {113, XK_F15, Qt::Key_F15, 193}, {114, XK_Insert, Qt::Key_Insert, 118}, {115, XK_Home, Qt::Key_Home, 110},
    {116, XK_Page_Up, Qt::Key_PageUp, 112}, {117, XK_Delete, Qt::Key_Delete, 119}, {118, XK_F4, Qt::Key_F4, 70},
    {119, XK_End, Qt::Key_End, 115}, {120, XK_F2, Qt::Key_F2, 68}, {121, XK_Page_Down, Qt::Key_PageDown, 117},
    {122, XK_F1, Qt::Key_F1, 67}, {123, XK_Left, Qt::Key_Left, 113}, {124, XK_Right, Qt::Key_Right, 114},
    {125, XK_Down, Qt::Key_Down, 116}, {126, XK_Up, Qt::Key_Up, 111},
};

} // namespace

namespace KeyMap {

quint32 keysymForKeyCode(quint16 keyCode) {
    for (const auto& k : kKeys)
        if (k.keyCode == keyCode) return k.keysym;
    return 0;
}

std::optional<quint16> keyCodeForKeysym(quint32 keysym) {
    if (keysym >= XK_A && keysym <= XK_Z) keysym += XK_a - XK_A;
    if (keysym == XK_ISO_Left_Tab) keysym = XK_Tab;
    for (const auto& k : kKeys)
        if (k.keysym == keysym) return k.keyCode;
    return std::nullopt;
}

std::optional<quint16> keyCodeForQtKey(int qtKey) {
    if (qtKey < 0) return std::nullopt;
    if (qtKey == Qt::Key_Backtab) qtKey = Qt::Key_Tab;
    for (const auto& k : kKeys)
        if (k.qtKey == qtKey) return k.keyCode;
    return std::nullopt;
}

quint32 positionForKeyCode(quint16 keyCode) {
    for (const auto& k : kKeys)
        if (k.keyCode == keyCode) return k.xKeyCode;
    return 0;
}

std::optional<quint16> keyCodeForPosition(quint32 scanCode) {
    for (const auto& k : kKeys)
        if (scanCode != 0 && k.xKeyCode == scanCode) return k.keyCode;
    return std::nullopt;
}

std::optional<quint16> keyCodeForNativeScanCode(quint32 scanCode) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || scanCode == 0 || scanCode > 255) return std::nullopt;
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(x11->connection());
    if (!syms) return std::nullopt;
    // Column 0 is the unshifted symbol: Shift+4 is still the "4" key.
    const xcb_keysym_t sym = xcb_key_symbols_get_keysym(syms, xcb_keycode_t(scanCode), 0);
    xcb_key_symbols_free(syms);
    return sym ? keyCodeForKeysym(sym) : std::nullopt;
}

} // namespace KeyMap
