#pragma once
// The fill of canvas area that a transform adds (expanding the canvas,
// combining images), stored and identified by its raw string.

#include "Base/RawEnum.h"

#include <QColor>
#include <QString>
#include <optional>

enum class CanvasFill { white, black, transparent };
FL_RAW_ENUM(CanvasFill, {CanvasFill::white, "white"}, {CanvasFill::black, "black"},
            {CanvasFill::transparent, "transparent"})

namespace CanvasFills {

// The picker label: the raw value with its first letter upper case.
QString label(CanvasFill fill);
// Opaque white, the near-black sRGB (0.1, 0.1, 0.11), or none for
// transparent (the added area stays fully transparent).
std::optional<QColor> color(CanvasFill fill);
// The same, with transparent as the fully transparent colour.
QColor colorOrClear(CanvasFill fill);

} // namespace CanvasFills
