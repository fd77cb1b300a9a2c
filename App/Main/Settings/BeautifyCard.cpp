#include "Main/Settings/BeautifyCard.h"

#include "Editor/BackgroundStyle.h"
#include "Editor/SidebarBackgroundSections.h"
#include "Main/Brand.h"
#include "Main/GlassField.h"
#include "Main/ThemeButtons.h"
#include "Platform/Appearance.h"
#include "Settings/PresetStore.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kMinColumn = 62, kColumnGap = 8;

// The value a slider stores: its whole part.
qint64 whole(double v) { return std::isfinite(v) ? qint64(std::trunc(v)) : 0; }

} // namespace

BeautifyCard::BeautifyCard(PresetStore& store, QWidget* parent)
    : SettingsCard(QStringLiteral("Beautify"), QStringLiteral("Wallpaper, padding and corners in one click"),
                   QStringLiteral("sparkles"), {Brand::violet(), QColor::fromRgbF(0.85, 0.4, 0.9)}, nullptr, parent),
      m_store(store) {
    add(new SettingRow(SettingInfo::named("autoBeautify"),
                       new SettingSwitch(DefaultsBinding::boolean(QStringLiteral("autoBeautify"), false))));
    SettingRowOptions wand;
    wand.detail = QStringLiteral("Also in the editor and on every thumbnail\u2019s \u2728 wand.");
    add(new SettingRow(SettingInfo::named("beautifyPreset"), presetChooser(), wand));
    SettingRowOptions stacked;
    stacked.stacked = true;
    add(new SettingRow(SettingInfo::named("beautifyBackground"), nameAndStyle(), stacked));
    m_padding = presetSlider(&BeautifyPreset::padding, 240);
    add(new SettingRow(SettingInfo::named("beautifyPadding"), m_padding));
    m_corners = presetSlider(&BeautifyPreset::radius, 80);
    add(new SettingRow(SettingInfo::named("beautifyCorners"), m_corners));

    connect(&m_store, &PresetStore::presetsChanged, this, [this] { refresh(); });
    connect(&m_store, &PresetStore::activeIDChanged, this, [this] { refresh(); });
    refresh();
}

BeautifyCard::~BeautifyCard() {
    // A name typed just now, or a drag under way, is not lost with the page.
    saveName();
    if (m_padding->slider()->isSliderDown() || m_corners->slider()->isSliderDown()) m_store.persist();
}

QWidget* BeautifyCard::presetChooser() {
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    m_menu = new QComboBox;
    m_menu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(m_menu, &QComboBox::activated, this, [this](int i) {
        if (i >= 0 && i < int(m_store.presets().size())) m_store.setActiveID(m_store.presets()[size_t(i)].id);
    });
    m_duplicate = new SoftButton(QStringLiteral("Duplicate"));
    connect(m_duplicate, &QAbstractButton::clicked, this, [this] { m_store.duplicateActive(); });
    m_delete = new SoftButton;
    m_delete->setSymbol(QStringLiteral("trash"));
    m_delete->setToolTip(QStringLiteral("Delete this preset"));
    m_delete->setAccessibleName(QStringLiteral("Delete this preset"));
    connect(m_delete, &QAbstractButton::clicked, this, [this] { m_store.deleteActive(); });
    line->addWidget(m_menu, 0, Qt::AlignVCenter);
    line->addWidget(m_duplicate, 0, Qt::AlignVCenter);
    line->addWidget(m_delete, 0, Qt::AlignVCenter);
    return box;
}

QWidget* BeautifyCard::nameAndStyle() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_name = new QLineEdit;
    m_name->setPlaceholderText(QStringLiteral("Preset name"));
    m_name->setFixedWidth(280);
    GlassField::apply(m_name, false);
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { rename(text); });
    connect(m_name, &QLineEdit::editingFinished, this, [this] { saveName(); });
    m_name->installEventFilter(this);
    column->addWidget(m_name, 0, Qt::AlignLeft);

    m_swatches = new BackgroundSwatchGrid;
    // Columns wide enough for the longest name under its swatch.
    m_minColumn = kMinColumn;
    for (QLabel* label : m_swatches->findChildren<QLabel*>())
        m_minColumn = std::max(m_minColumn, label->fontMetrics().horizontalAdvance(label->text()) + 2);
    for (BackgroundStyle style : BackgroundStyles::pickerCases())
        if (QAbstractButton* cell = m_swatches->cell(style)) cell->setMinimumWidth(m_minColumn);
    connect(m_swatches, &BackgroundSwatchGrid::chosen, this, [this](BackgroundStyle style) {
        const qsizetype index = m_store.activeIndex();
        BeautifyPreset preset = m_store.presets()[size_t(index)];
        preset.style = toRaw(style);
        m_store.setPreset(index, preset);
    });
    column->addWidget(m_swatches, 0, Qt::AlignLeft);
    // The names under the swatches in the page's text colour.
    const auto tone = [grid = m_swatches] {
        for (QLabel* label : grid->findChildren<QLabel*>()) {
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, Brand::secondary(Brand::isDark()));
            label->setPalette(pal);
        }
    };
    tone();
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, m_swatches, tone);
    return box;
}

SettingSlider* BeautifyCard::presetSlider(qint64 BeautifyPreset::*field, double maximum) {
    auto slider = std::make_shared<QSlider*>(nullptr);
    const auto dragging = [slider] { return *slider && (*slider)->isSliderDown(); };
    Binding<double> value;
    value.get = [this, field] { return double(m_store.active().*field); };
    // Each step of a drag is shown by every user of the store; the file is
    // written when the slider is let go (or moved by a click or a key).
    value.set = [this, field, dragging](const double& v) {
        const qsizetype index = m_store.activeIndex();
        BeautifyPreset preset = m_store.presets()[size_t(index)];
        preset.*field = whole(v);
        if (dragging()) m_store.showPreset(index, preset);
        else m_store.setPreset(index, preset);
    };
    value.observe = [this, dragging](QObject* context, std::function<void()> refresh) {
        const auto follow = [dragging, refresh] {
            if (!dragging()) refresh();
        };
        connect(&m_store, &PresetStore::presetsChanged, context, follow);
        connect(&m_store, &PresetStore::activeIDChanged, context, follow);
    };
    auto* control = new SettingSlider(value, 0, maximum, [](double v) { return QString::number(whole(v)); });
    *slider = control->slider();
    connect(control->slider(), &QSlider::sliderReleased, this, [this, control, field, maximum] {
        const QSlider* s = control->slider();
        const qsizetype index = m_store.activeIndex();
        BeautifyPreset preset = m_store.presets()[size_t(index)];
        preset.*field = whole(maximum * s->value() / double(s->maximum()));
        m_store.setPreset(index, preset);
    });
    return control;
}

void BeautifyCard::refresh() {
    const auto& presets = m_store.presets();
    {
        const QSignalBlocker block(m_menu);
        QStringList names;
        for (const BeautifyPreset& p : presets) names << p.name;
        bool same = m_menu->count() == names.size();
        for (int i = 0; same && i < names.size(); ++i) same = m_menu->itemText(i) == names[i];
        if (!same) {
            m_menu->clear();
            m_menu->addItems(names);
        }
        int selected = -1;
        for (size_t i = 0; i < presets.size() && selected < 0; ++i)
            if (presets[i].id == m_store.activeID()) selected = int(i);
        m_menu->setCurrentIndex(selected);
    }
    m_delete->setEnabled(presets.size() >= 2);
    const BeautifyPreset active = m_store.active();
    if (m_name->text() != active.name) m_name->setText(active.name);
    // An unknown id shows as the default style and stays as stored until a
    // swatch is chosen; desktop and custom image have no swatch here.
    m_swatches->setSelection(fromRaw<BackgroundStyle>(active.style).value_or(BackgroundStyle::glassTarnwick));
}

void BeautifyCard::rename(const QString& name) {
    const qsizetype index = m_store.activeIndex();
    BeautifyPreset preset = m_store.presets()[size_t(index)];
    preset.name = name;
    m_store.showPreset(index, preset);
    m_namePending = true;
    m_nameSave.cancel();
    m_nameSave = Clock::current().schedule(300, [this] { saveName(); });
}

void BeautifyCard::saveName() {
    if (!m_namePending) return;
    m_namePending = false;
    m_nameSave.cancel();
    m_store.persist();
}

bool BeautifyCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_name && event->type() == QEvent::FocusOut) saveName();
    return SettingsCard::eventFilter(watched, event);
}

void BeautifyCard::resizeEvent(QResizeEvent* event) {
    SettingsCard::resizeEvent(event);
    // The swatches fill the row: as many columns of at least 62 points, and
    // as wide as the longest name, as fit.
    const int room = width() - 2 * 16;
    const int columns = std::max(1, (room + kColumnGap) / (m_minColumn + kColumnGap));
    if (columns != m_columns) m_swatches->setColumns(columns);
    m_columns = columns;
}
