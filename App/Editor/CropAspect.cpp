#include "Editor/CropAspect.h"

namespace CropAspects {

QString label(CropAspect aspect) {
    switch (aspect) {
    case CropAspect::free: return QStringLiteral("Free");
    case CropAspect::square: return QStringLiteral("1:1");
    case CropAspect::wide: return QStringLiteral("16:9");
    case CropAspect::standard: return QStringLiteral("4:3");
    case CropAspect::photo: return QStringLiteral("3:2");
    case CropAspect::portrait: return QStringLiteral("9:16");
    }
    return {};
}

std::optional<double> ratio(CropAspect aspect) {
    switch (aspect) {
    case CropAspect::free: return std::nullopt;
    case CropAspect::square: return 1.0;
    case CropAspect::wide: return 16.0 / 9.0;
    case CropAspect::standard: return 4.0 / 3.0;
    case CropAspect::photo: return 3.0 / 2.0;
    case CropAspect::portrait: return 9.0 / 16.0;
    }
    return std::nullopt;
}

} // namespace CropAspects
