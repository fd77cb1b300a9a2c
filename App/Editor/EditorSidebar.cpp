#include "Editor/EditorSidebar.h"

#include "Editor/SidebarBackgroundSections.h"
#include "Editor/SidebarColorSection.h"
#include "Editor/SidebarPrivacySection.h"
#include "Editor/SidebarStyleSections.h"

#include <QVBoxLayout>
#include <cmath>

EditorSidebar::Visibility EditorSidebar::visibility(EditorTool tool, std::optional<EditorTool> selectedKind) {
    const auto shown = [&](EditorTool kind) { return tool == kind || selectedKind == kind; };
    Visibility v;
    v.text = shown(EditorTool::text);
    v.emoji = shown(EditorTool::emoji);
    v.highlighter = shown(EditorTool::highlight);
    // The crop ratio follows the tool alone.
    v.cropRatio = tool == EditorTool::crop;
    v.blurStyle = shown(EditorTool::blur);
    return v;
}

int EditorSidebar::sizeOption(double lineWidth) {
    if (std::isnan(lineWidth)) return 0;
    const double n = std::trunc(std::clamp(lineWidth, -1e9, 1e9));
    int best = 0;
    for (int i = 1; i < int(kSizeWidths.size()); ++i)
        if (std::abs(kSizeWidths[size_t(i)] - n) < std::abs(kSizeWidths[size_t(best)] - n)) best = i;
    return best;
}

EditorSidebar::EditorSidebar(std::shared_ptr<EditorModel> model, PresetStore& presets, QWidget* parent)
    : QScrollArea(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("editorSidebar"));
    setFixedWidth(kWidth);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    // The control background, under every edge.
    setBackgroundRole(QPalette::Base);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("sidebarContent"));
    content->setBackgroundRole(QPalette::Base);
    content->setAutoFillBackground(true);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    stack->setSpacing(kSectionSpacing);
    m_color = new SidebarColorSection(m_model, content);
    m_style = new SidebarStyleSections(m_model, content);
    m_privacy = new SidebarPrivacySection(m_model, content);
    m_background = new SidebarBackgroundSections(m_model, presets, content);
    stack->addWidget(m_color);
    stack->addWidget(m_style);
    stack->addWidget(m_privacy);
    stack->addWidget(m_background);
    stack->addStretch(1);
    setWidget(content);

    connect(m_model.get(), &EditorModel::changed, this, [this](EditorModel::Property p) {
        using P = EditorModel::Property;
        if (p == P::tool || p == P::selectedID || p == P::annotations) updateVisibility();
    });
    updateVisibility();
}

EditorSidebar::~EditorSidebar() = default;

void EditorSidebar::updateVisibility() {
    const std::optional<Annotation> selected = m_model->selectedAnnotation();
    m_style->setVisibility(visibility(m_model->tool(), selected ? std::optional(selected->tool) : std::nullopt));
}

QWidget* EditorSidebar::section(const QString& title) const {
    return widget()->findChild<QWidget*>(QStringLiteral("section.") + title);
}
