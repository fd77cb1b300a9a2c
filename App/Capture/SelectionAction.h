#pragma once
// The buttons of the all-in-one action bar, in bar order.

#include <QString>
#include <array>

enum class SelectionAction { capture, copy, record, gif, ocr, scroll, pin };

namespace SelectionActions {

inline constexpr std::array<SelectionAction, 7> all = {SelectionAction::capture, SelectionAction::copy,
                                                       SelectionAction::record,  SelectionAction::gif,
                                                       SelectionAction::ocr,     SelectionAction::scroll,
                                                       SelectionAction::pin};

inline QString label(SelectionAction a) {
    switch (a) {
    case SelectionAction::capture: return QStringLiteral("Capture");
    case SelectionAction::copy: return QStringLiteral("Copy");
    case SelectionAction::record: return QStringLiteral("Record");
    case SelectionAction::gif: return QStringLiteral("GIF");
    case SelectionAction::ocr: return QStringLiteral("OCR");
    case SelectionAction::scroll: return QStringLiteral("Scroll");
    case SelectionAction::pin: return QStringLiteral("Pin");
    }
    return {};
}

} // namespace SelectionActions
