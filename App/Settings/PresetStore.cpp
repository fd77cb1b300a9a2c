#include "Settings/PresetStore.h"
#include "Platform/Defaults.h"

#include <cmath>
#include <limits>

namespace {

const QString kPresetsKey = QStringLiteral("beautifyPresetsJSON");
const QString kActiveKey = QStringLiteral("beautifyActivePresetID");

// Whole number toward zero; non-finite values give 0 and huge ones clamp.
qint64 whole(double v) {
    if (!std::isfinite(v)) return 0;
    constexpr double lim = 9.2e18;
    return qint64(std::trunc(std::clamp(v, -lim, lim)));
}

} // namespace

PresetStore& PresetStore::shared() {
    static PresetStore* store = new PresetStore();
    return *store;
}

const std::vector<BeautifyPreset>& PresetStore::seedPresets() {
    static const std::vector<BeautifyPreset> seeds = {
        {QUuid::createUuid(), QStringLiteral("Tarnwick Glass"), QStringLiteral("glassTarnwick"), 64, 14},
        {QUuid::createUuid(), QStringLiteral("Tarnwick"), QStringLiteral("tarnwick"), 64, 14},
        {QUuid::createUuid(), QStringLiteral("Glass Ocean"), QStringLiteral("glassOcean"), 64, 14},
        {QUuid::createUuid(), QStringLiteral("Minimal White"), QStringLiteral("white"), 48, 12},
        {QUuid::createUuid(), QStringLiteral("Midnight"), QStringLiteral("midnight"), 64, 14},
    };
    return seeds;
}

PresetStore::PresetStore(QObject* parent) : QObject(parent), m_presets(seedPresets()) {
    Defaults& d = Defaults::shared();
    // The settings file cannot tell bytes from text, so the stored list is
    // the JSON text in either form; anything else is not a stored list.
    const QVariant stored = d.object(kPresetsKey);
    if (stored.typeId() == QMetaType::QByteArray || stored.typeId() == QMetaType::QString) {
        const QByteArray json = stored.typeId() == QMetaType::QByteArray ? stored.toByteArray() : stored.toString().toUtf8();
        if (auto list = BeautifyPreset::decodeList(json); list && !list->empty()) m_presets = std::move(*list);
    }
    m_activeID = m_presets.front().id;
    if (const auto text = d.string(kActiveKey)) {
        const QUuid id = QUuid::fromString(*text);
        for (const auto& p : m_presets)
            if (!id.isNull() && p.id == id) m_activeID = id;
    }
}

void PresetStore::setPresets(std::vector<BeautifyPreset> presets) {
    if (presets.empty()) return;
    m_presets = std::move(presets);
    save();
    emit presetsChanged();
}

void PresetStore::setPreset(qsizetype index, const BeautifyPreset& preset) {
    if (index < 0 || index >= qsizetype(m_presets.size())) return;
    m_presets[size_t(index)] = preset;
    save();
    emit presetsChanged();
}

void PresetStore::showPreset(qsizetype index, const BeautifyPreset& preset) {
    if (index < 0 || index >= qsizetype(m_presets.size()) || m_presets[size_t(index)] == preset) return;
    m_presets[size_t(index)] = preset;
    emit presetsChanged();
}

std::optional<QString> PresetStore::setActiveID(const QUuid& id) {
    m_activeID = id;
    std::optional<QString> failed = save();
    emit activeIDChanged();
    return failed;
}

qsizetype PresetStore::activeIndex() const {
    for (size_t i = 0; i < m_presets.size(); ++i)
        if (m_presets[i].id == m_activeID) return qsizetype(i);
    return 0;
}

BeautifyPreset PresetStore::active() const { return m_presets[size_t(activeIndex())]; }

void PresetStore::add(const QString& name, const QString& style, double padding, double radius) {
    BeautifyPreset p;
    p.id = QUuid::createUuid();
    p.name = name.isEmpty() ? QStringLiteral("Preset %1").arg(m_presets.size() + 1) : name;
    p.style = style;
    p.padding = whole(padding);
    p.radius = whole(radius);
    auto list = m_presets;
    list.push_back(p);
    setPresets(std::move(list));
    setActiveID(p.id);
}

void PresetStore::duplicateActive() {
    BeautifyPreset copy = active();
    copy.id = QUuid::createUuid();
    copy.name += QStringLiteral(" copy");
    auto list = m_presets;
    list.push_back(copy);
    setPresets(std::move(list));
    setActiveID(copy.id);
}

void PresetStore::deleteActive() {
    if (m_presets.size() < 2) return;
    // Only the preset shown as active goes: a stored list where several
    // presets share its id must not lose them all (or end up empty).
    auto list = m_presets;
    list.erase(list.begin() + activeIndex());
    setPresets(std::move(list));
    setActiveID(m_presets.front().id);
}

std::optional<QString> PresetStore::save() {
    // Every write rewrites the whole settings file: a key that already holds
    // the value is left alone.
    Defaults& d = Defaults::shared();
    std::optional<QString> failed;
    const QString list = QString::fromUtf8(BeautifyPreset::encodeList(m_presets));
    if (d.object(kPresetsKey) != QVariant(list)) failed = d.set(kPresetsKey, list);
    const QString active = canonicalUuid(m_activeID);
    if (d.object(kActiveKey) != QVariant(active)) {
        std::optional<QString> also = d.set(kActiveKey, active);
        if (!failed) failed = std::move(also);
    }
    return failed;
}
