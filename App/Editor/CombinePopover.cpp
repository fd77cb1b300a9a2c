#include "Editor/CombinePopover.h"

#include "Editor/EditorModel.h"
#include "Editor/RenderLimits.h"
#include "Editor/TransformPopovers.h"
#include "History/HistoryManager.h"
#include "Platform/Presenters.h"
#include "Platform/Task.h"
#include "Shell/Toast.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace {


// PNG, JPEG, HEIC, TIFF and GIF, whatever the case of the extension.
QString imageFilter() {
    QStringList patterns;
    for (const char* ext : {"png", "jpg", "jpeg", "heic", "heif", "tif", "tiff", "gif"}) {
        const QString e = QLatin1String(ext);
        patterns << QStringLiteral("*.") + e << QStringLiteral("*.") + e.toUpper();
    }
    return QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
}

} // namespace

CombinePopover::CombinePopover(std::shared_ptr<EditorModel> model, QWidget* parent)
    : ToolbarPopover(268, parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("combinePopover"));
    addTitle(QStringLiteral("Combine screenshots"));
    addCaption(QStringLiteral("Stacks other images onto this one. Your annotations stay where they are."));

    m_direction = new SegmentedControl({QStringLiteral("Vertical"), QStringLiteral("Horizontal")}, PopoverStyle::font(11), this);
    m_direction->setCurrent(0);
    rows()->addWidget(m_direction);
    m_gap = new NumberField(NumberField::Kind::real, 16, this);
    rows()->addWidget(PopoverFields::amountRow(QStringLiteral("Spacing"), m_gap, this));
    m_fill = PopoverFields::fillPicker(this);
    rows()->addWidget(PopoverFields::fillRow(m_fill, this));

    m_choose = new QPushButton(QStringLiteral("Choose Images…"), this);
    PopoverStyle::makeProminent(m_choose);
    rows()->addWidget(m_choose, 0, Qt::AlignLeft);
    connect(m_choose, &QPushButton::clicked, this, &CombinePopover::chooseImages);
}

bool CombinePopover::vertical() const { return m_direction->current() == 0; }

CanvasFill CombinePopover::fill() const { return allCases<CanvasFill>().at(size_t(std::max(0, m_fill->current()))); }

QList<QImage> CombinePopover::loadImages(const QStringList& paths) {
    QList<QImage> images;
    for (const QString& path : paths)
        if (std::optional<QImage> picture = EditorModel::readPicture(path)) images << *picture;
    return images;
}

void CombinePopover::chooseImages() {
    // The values of this moment, whatever the popover shows later.
    const Choice choice{vertical(), gap(), CanvasFills::colorOrClear(fill())};
    detach(combineChosen(m_model, QPointer<CombinePopover>(this), choice));
}

QCoro::Task<> CombinePopover::combineChosen(std::shared_ptr<EditorModel> model, QPointer<CombinePopover> popover,
                                            Choice choice) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::openFiles;
    request.title = QStringLiteral("Pick the screenshots to add");
    request.directory = HistoryManager::shared().directory();
    request.nameFilters = {imageFilter()};
    request.multiple = true;
    if (popover && popover->parentWidget()) {
        QWidget* editor = popover->parentWidget()->window();
        if (!editor->isActiveWindow()) {
            editor->raise();
            editor->activateWindow();
        }
    }
    const QStringList chosen = co_await FileDialogPresenter::current().present(request);
    if (chosen.isEmpty()) co_return;

    // The popover stays (or comes back, if the dialog closed it) when
    // nothing changed.
    auto stayOpen = [&popover] {
        if (popover && !popover->isVisible() && popover->anchor()) popover->present(popover->anchor());
    };
    const QList<QImage> images = loadImages(chosen);
    if (images.isEmpty()) {
        Toast::show(QStringLiteral("Could not read those images"), Toast::kSeconds);
        stayOpen();
        co_return;
    }
    if (!model->combine(images, choice.vertical, choice.gap, choice.fill)) {
        Toast::show(RenderLimits::tooLargeText(QStringLiteral("combine")), Toast::kSeconds);
        stayOpen();
        co_return;
    }
    if (popover) popover->dismiss();
    Toast::show(QStringLiteral("Combined %1 images").arg(images.size() + 1), Toast::kSeconds);
}
