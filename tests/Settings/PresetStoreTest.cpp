#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Settings/Prefs.h"
#include "Settings/PresetStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace inPresetStoreTest {

namespace {

const char* kList = "beautifyPresetsJSON";
const char* kActive = "beautifyActivePresetID";

std::vector<QString> names(const PresetStore& s) {
    std::vector<QString> out;
    for (const auto& p : s.presets()) out.push_back(p.name);
    return out;
}

QJsonArray storedArray() {
    return QJsonDocument::fromJson(Defaults::shared().object(kList).toString().toUtf8()).array();
}

} // namespace

TEST(PresetStore, FirstLaunchUsesTheSeedsAndWritesNothing) {
    PresetStore store;
    ASSERT_EQ(store.presets().size(), 5u);
    struct Seed { const char* name; const char* style; qint64 padding, radius; };
    const Seed seeds[] = {{"Tarnwick Glass", "glassTarnwick", 64, 14}, {"Tarnwick", "tarnwick", 64, 14},
                          {"Glass Ocean", "glassOcean", 64, 14}, {"Minimal White", "white", 48, 12},
                          {"Midnight", "midnight", 64, 14}};
    for (size_t i = 0; i < 5; ++i) {
        const auto& p = store.presets()[i];
        EXPECT_EQ(p.name, seeds[i].name);
        EXPECT_EQ(p.style, seeds[i].style);
        EXPECT_EQ(p.padding, seeds[i].padding);
        EXPECT_EQ(p.radius, seeds[i].radius);
        EXPECT_FALSE(p.id.isNull());
    }
    EXPECT_EQ(store.active().name, "Tarnwick Glass");
    EXPECT_EQ(store.activeIndex(), 0);
    EXPECT_FALSE(Defaults::shared().hasUserValue(kList));
    EXPECT_FALSE(Defaults::shared().hasUserValue(kActive));
}

TEST(PresetStore, ChangesPersistInTheDocumentedFormAndSurviveRestart) {
    {
        PresetStore store;
        store.add("", "white", 63.7, 14.9);
        EXPECT_EQ(store.active().name, "Preset 6");
        EXPECT_EQ(store.active().padding, 63);
        EXPECT_EQ(store.active().radius, 14);
        auto edited = store.active();
        edited.padding = 80;
        store.setPreset(store.activeIndex(), edited);
    }
    const QJsonArray array = storedArray();
    ASSERT_EQ(array.size(), 6);
    const QJsonObject last = array.last().toObject();
    EXPECT_EQ(last.keys(), QStringList({"id", "name", "padding", "radius", "style"}));
    EXPECT_EQ(last["padding"].toInteger(), 80);
    const QString id = last["id"].toString();
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(Defaults::shared().string(kActive), std::optional<QString>(id));

    // The next launch reads it back; a second default store is a restart.
    Defaults restarted(Paths::defaultsFile());
    EXPECT_EQ(restarted.string(kActive), std::optional<QString>(id));
    PresetStore again;
    EXPECT_EQ(again.presets().size(), 6u);
    EXPECT_EQ(again.active().padding, 80);
    EXPECT_EQ(again.active().id.toString(QUuid::WithoutBraces).toUpper(), id);
}

TEST(PresetStore, BadStoredValuesFallBackSilently) {
    const QString good = "[{\"id\":\"2b7e1516-28ae-4d2a-a6d2-abf7158809cf\",\"name\":\"Mine\",\"style\":\"midnight\","
                         "\"padding\":10,\"radius\":2,\"extra\":true}]";
    struct Case { QVariant stored; size_t expectedCount; };
    const std::vector<Case> cases = {
        {QString("[]"), 5},
        {QString("[{\"id\":"), 5},
        {QString("[{\"id\":\"2B7E1516-28AE-4D2A-A6D2-ABF7158809CF\",\"name\":\"A\",\"style\":\"white\",\"padding\":1}]"), 5},
        {QString("[{\"id\":\"nope\",\"name\":\"A\",\"style\":\"white\",\"padding\":1,\"radius\":2}]"), 5},
        {QString("[{\"id\":\"2B7E1516-28AE-4D2A-A6D2-ABF7158809CF\",\"name\":\"A\",\"style\":\"white\",\"padding\":1.5,\"radius\":2}]"), 5},
        {42, 5},
        {good, 1},
        {good.toUtf8(), 1},
    };
    for (const auto& c : cases) {
        Defaults::shared().set(kList, c.stored);
        PresetStore store;
        EXPECT_EQ(store.presets().size(), c.expectedCount) << c.stored.toString().toStdString();
    }
    // A lower-case stored id is read; an id naming no preset makes the first active.
    Defaults::shared().set(kActive, "00000000-0000-0000-0000-00000000000A");
    PresetStore store;
    EXPECT_EQ(store.presets()[0].name, "Mine");
    EXPECT_EQ(store.active().name, "Mine");
    EXPECT_EQ(store.activeIndex(), 0);
    EXPECT_EQ(Defaults::shared().object(kList).toByteArray(), good.toUtf8()); // left as it was
}

TEST(PresetStore, AddDuplicateAndDelete) {
    // From the seeds, whatever an earlier test in this process stored.
    Defaults::shared().remove(kList);
    Defaults::shared().remove(kActive);
    PresetStore store;
    store.add("", "white", 1, 1);
    store.add("", "white", 1, 1);
    store.add("", "white", 1, 1);
    EXPECT_EQ(store.active().name, "Preset 8");
    store.add("Mine", "tarnwick", 1, 1);
    EXPECT_EQ(store.active().name, "Mine");

    store.setActiveID(store.presets()[4].id); // Midnight
    store.duplicateActive();
    store.duplicateActive();
    EXPECT_EQ(store.active().name, "Midnight copy copy");
    EXPECT_EQ(store.activeIndex(), 10);
    EXPECT_NE(store.presets()[9].id, store.presets()[10].id);

    store.setActiveID(store.presets()[2].id);
    store.deleteActive();
    EXPECT_EQ(store.presets().size(), 10u);
    EXPECT_EQ(store.active().name, "Tarnwick Glass"); // the first, not a neighbour
    EXPECT_EQ(names(store)[2], "Minimal White");

    store.setPresets({store.presets()[0], store.presets()[1]});
    store.setActiveID(store.presets()[1].id);
    store.deleteActive();
    ASSERT_EQ(store.presets().size(), 1u);
    EXPECT_EQ(store.activeID(), store.presets()[0].id);
    const QVariant before = Defaults::shared().object(kList);
    store.deleteActive(); // the last one stays
    EXPECT_EQ(store.presets().size(), 1u);
    EXPECT_EQ(Defaults::shared().object(kList), before);
}

TEST(PresetStore, SharedIdsNeverEmptyTheList) {
    const QString twins = "[{\"id\":\"2B7E1516-28AE-4D2A-A6D2-ABF7158809CF\",\"name\":\"A\",\"style\":\"white\",\"padding\":1,\"radius\":2},"
                          "{\"id\":\"2b7e1516-28ae-4d2a-a6d2-abf7158809cf\",\"name\":\"B\",\"style\":\"white\",\"padding\":3,\"radius\":4}]";
    Defaults::shared().set(kList, twins);
    PresetStore store;
    ASSERT_EQ(store.presets().size(), 2u);
    EXPECT_EQ(store.active().name, "A");
    store.deleteActive();
    ASSERT_EQ(store.presets().size(), 1u);
    EXPECT_EQ(store.active().name, "B");
    store.setPresets({});
    EXPECT_EQ(store.presets().size(), 1u);
}

} // namespace inPresetStoreTest
