#pragma once
// The user's beautify presets and which one is active, saved in the
// user-defaults store after every change. One store per process.

#include "Settings/BeautifyPreset.h"

#include <QObject>
#include <QString>
#include <optional>

class PresetStore : public QObject {
    Q_OBJECT
public:
    static PresetStore& shared();

    // The five presets a new user starts with; fresh ids once per process.
    static const std::vector<BeautifyPreset>& seedPresets();

    // Reads the stored list and active id; falls back to the seeds. Writes
    // nothing. (Tests make their own; the app uses shared().)
    explicit PresetStore(QObject* parent = nullptr);

    const std::vector<BeautifyPreset>& presets() const { return m_presets; }
    // An empty list is refused: the store always holds a preset.
    void setPresets(std::vector<BeautifyPreset> presets);
    // Changes one preset in place (the settings page edits the active one).
    void setPreset(qsizetype index, const BeautifyPreset& preset);
    // The same change in memory only: every view of the store follows it,
    // nothing is written until persist(). A slider shows each step of a
    // drag this way and saves once, at its release.
    void showPreset(qsizetype index, const BeautifyPreset& preset);
    // Saves the list and the active id as they are now.
    void persist() { save(); }

    QUuid activeID() const { return m_activeID; }
    // The reason when it could not be written (it holds for this run).
    std::optional<QString> setActiveID(const QUuid& id);

    // The first preset with activeID, else the first preset.
    BeautifyPreset active() const;
    // The position of active() in presets().
    qsizetype activeIndex() const;

    // Appends a preset and makes it active. An empty name becomes
    // "Preset N"; padding and radius lose their fractions.
    void add(const QString& name, const QString& style, double padding, double radius);
    void duplicateActive();
    // Removes the active preset and makes the first one active; does nothing
    // when fewer than two presets exist.
    void deleteActive();

signals:
    void presetsChanged();
    void activeIDChanged();

private:
    std::optional<QString> save();

    std::vector<BeautifyPreset> m_presets;
    QUuid m_activeID;
};
