#pragma once
// The combine popover of the editor toolbar's transform menu: picks other
// image files and stacks them after the current image, top to bottom or
// left to right, with a gap, on a CanvasFill.

#include "Editor/CanvasFill.h"
#include "Editor/PopoverControls.h"

#include <QCoroTask>
#include <QImage>
#include <memory>

class EditorModel;
class QPushButton;

class CombinePopover : public ToolbarPopover {
    Q_OBJECT
public:
    CombinePopover(std::shared_ptr<EditorModel> model, QWidget* parent);

    bool vertical() const;
    double gap() const { return m_gap->value(); }
    CanvasFill fill() const;

    // Asks for image files (starting in the History folder) and combines
    // the readable ones with the document, using the direction, gap and
    // fill of the moment of the click. Closes after a combine; with nothing
    // readable, or a result the model refuses, it says so and stays open.
    void chooseImages();

    // The pictures of the files that can be read, in order (the others are
    // left out).
    static QList<QImage> loadImages(const QStringList& paths);

    SegmentedControl* directionPicker() const { return m_direction; }
    NumberField* gapField() const { return m_gap; }
    SegmentedControl* fillPicker() const { return m_fill; }
    QPushButton* chooseButton() const { return m_choose; }

private:
    struct Choice {
        bool vertical;
        double gap;
        QColor fill;
    };
    static QCoro::Task<> combineChosen(std::shared_ptr<EditorModel> model, QPointer<CombinePopover> popover,
                                       Choice choice);

    std::shared_ptr<EditorModel> m_model;
    SegmentedControl* m_direction;
    NumberField* m_gap;
    SegmentedControl* m_fill;
    QPushButton* m_choose;
};
