#pragma once
// The ratios that can constrain the crop drag.

#include "Base/RawEnum.h"

#include <QString>
#include <optional>

enum class CropAspect { free, square, wide, standard, photo, portrait };
FL_RAW_ENUM(CropAspect, {CropAspect::free, "free"}, {CropAspect::square, "square"}, {CropAspect::wide, "wide"},
            {CropAspect::standard, "standard"}, {CropAspect::photo, "photo"}, {CropAspect::portrait, "portrait"})

namespace CropAspects {

// "Free", "1:1", "16:9", "4:3", "3:2", "9:16".
QString label(CropAspect aspect);
// Width over height; none for free.
std::optional<double> ratio(CropAspect aspect);

} // namespace CropAspects
