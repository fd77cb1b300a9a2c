#pragma once
// Hands large clipboard contents of this process to other programs quickly.
// The window system passes a large copy in pieces, one round trip each;
// Qt sends pieces as large as the display server accepts (16 MiB), which
// the server moves several times slower than modest pieces. Once
// installed, a paste of a format this process holds as bytes larger than
// one piece is served here, in pieces of pieceBytes; everything else is
// still Qt's.

#include <QtGlobal>

namespace ClipboardServing {

inline constexpr qsizetype pieceBytes = 256 * 1024;

// Idempotent; does nothing without an X11 connection.
void install();

} // namespace ClipboardServing
