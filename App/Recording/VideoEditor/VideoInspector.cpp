#include "Recording/VideoEditor/VideoInspector.h"

#include "Main/Brand.h"
#include "Main/ThemeViews.h"
#include "Platform/Appearance.h"
#include "Recording/VideoEditor/CameraSection.h"
#include "Recording/VideoEditor/LookSections.h"
#include "Recording/VideoEditorModel.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

QWidget* makeSlot(const char* name) {
    auto* slot = new QWidget;
    slot->setObjectName(QLatin1String(name));
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    slot->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    slot->hide(); // until its section arrives
    return slot;
}

void fillSection(QWidget* slot, QWidget* content) {
    QLayout* layout = slot->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) old->deleteLater();
        delete item;
    }
    if (content) layout->addWidget(content);
    slot->setVisible(content != nullptr);
}

} // namespace

VideoInspector::VideoInspector(VideoEditorModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_scroll(new QScrollArea), m_camera(new CameraSection(model)),
      m_background(new BackgroundSection(model)), m_frame(new FrameSection(model)),
      m_exportSlot(makeSlot("exportBarSlot")) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_slots = {makeSlot("pointerSlot"), makeSlot("zoomSlot"), makeSlot("captionsSlot"), makeSlot("audioSlot")};

    auto* list = new QWidget;
    list->setAttribute(Qt::WA_TranslucentBackground);
    auto* sections = new QVBoxLayout(list);
    sections->setContentsMargins(kSidePadding, kTopPadding, kSidePadding, kSidePadding);
    sections->setSpacing(kSectionSpacing);
    for (QWidget* s : {static_cast<QWidget*>(m_camera), static_cast<QWidget*>(m_background),
                       static_cast<QWidget*>(m_frame)})
        sections->addWidget(s);
    for (QWidget* s : m_slots) sections->addWidget(s);
    sections->addStretch(1);

    m_scroll->setWidget(list);
    // The scroll area turns the filling of its widget on; filled, the list
    // would count as opaque, the backdrop beneath would not be drawn again
    // as it scrolls, and the old places of the sections would stay behind.
    list->setAutoFillBackground(false);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_scroll->setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    // The hairline runs down the leading edge, outside the contents.
    column->setContentsMargins(1, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_scroll, 1);
    column->addWidget(m_exportSlot, 0);

    connect(&model, &VideoEditorModel::changed, this, [this] { follow(); });
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, [this] { update(); });
    follow();
}

QWidget* VideoInspector::section(Section which) const {
    switch (which) {
    case Section::camera: return m_camera;
    case Section::background: return m_background;
    case Section::frame: return m_frame;
    case Section::pointer: return m_slots[0];
    case Section::zoom: return m_slots[1];
    case Section::captions: return m_slots[2];
    case Section::audio: return m_slots[3];
    }
    return nullptr;
}

void VideoInspector::setSection(Section which, QWidget* content) {
    const int index = int(which) - int(Section::pointer);
    if (index < 0 || index >= int(m_slots.size())) return;
    fillSection(m_slots[size_t(index)], content);
}

void VideoInspector::setExportBar(QWidget* bar) { fillSection(m_exportSlot, bar); }

void VideoInspector::follow() { m_camera->setVisible(m_model.hasWebcam()); }

void VideoInspector::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool dark = Brand::isDark();
    p.fillRect(rect(), GlassCard::materialColor(dark));
    p.fillRect(QRect(0, 0, 1, height()), Brand::withOpacity(Brand::primary(dark), 0.08));
}
