#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Presenters.h"
#include "ServiceStub.h"
#include "Settings/Prefs.h"
#include "WebService/Usage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace inUsageTest {

namespace {

QVariantMap storedCounts() { return Defaults::shared().object("usageCounts").toMap(); }

qint64 countOf(const QString& key) { return storedCounts().value(key).toLongLong(); }

// Installs a manual clock and the scripted alert presenter for one test.
struct UsageCounts : ::testing::Test {
    ManualClock clock;
    ScriptedAlertPresenter alerts;
    void SetUp() override {
        Prefs::registerDefaults();
        Clock::setCurrent(&clock);
        AlertPresenter::setCurrent(&alerts);
    }
    void TearDown() override {
        Usage::setBusyCheck(nullptr);
        AlertPresenter::setCurrent(nullptr);
        Clock::setCurrent(nullptr);
    }
    double now() const { return clock.now().toMSecsSinceEpoch() / 1000.0; }
};

} // namespace

TEST_F(UsageCounts, NothingIsCountedOrSentWithoutConsent) {
    ServiceStub stub;
    Usage::count("capture.area");
    EXPECT_FALSE(Defaults::shared().object("usageCounts").isValid());

    Defaults::shared().set("usageCounts", QVariantMap{{"capture.area", 4}});
    Usage::sendIfDue(); // sharing off: the stored counts go away
    EXPECT_FALSE(Defaults::shared().object("usageCounts").isValid());

    Defaults::shared().set("shareStats", true);
    Usage::count("capture.area");
    Usage::count("capture.area");
    Usage::count("editor.copy");
    EXPECT_EQ(countOf("capture.area"), 2);
    EXPECT_EQ(countOf("editor.copy"), 1);
    // A stored value of the wrong shape starts the counts afresh.
    Defaults::shared().set("usageCounts", QVariantMap{{"capture.area", "many"}});
    Usage::count("capture.window");
    EXPECT_EQ(storedCounts(), (QVariantMap{{"capture.window", 1}}));
    TestSupport::spin(100);
    EXPECT_TRUE(stub.requests().isEmpty());
}

TEST_F(UsageCounts, SendsTwiceADayAndKeepsCountsMadeInFlight) {
    ServiceStub stub;
    stub.route("v1/usage", 200, QJsonObject{}, 0.5);
    Defaults& d = Defaults::shared();
    d.set("shareStats", true);
    d.set("usageCounts", QVariantMap{{"capture.area", 3}, {"quick.copy", 1}});

    d.set("usageLastSent", now() - 43'200);
    Usage::sendIfDue();
    TestSupport::spin(150);
    EXPECT_TRUE(stub.requests().isEmpty()) << "exactly 12 hours is not yet due";

    d.set("usageLastSent", now() - 43'201);
    Usage::sendIfDue();
    ASSERT_TRUE(stub.waitForRequests("v1/usage", 1));
    Usage::count("capture.area"); // while the request is in flight
    Usage::count("capture.area");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return d.real("usageLastSent") == now(); }));
    EXPECT_EQ(stub.requestsTo("v1/usage")[0].value("body").toObject().value("counts").toObject(),
              (QJsonObject{{"capture.area", 3}, {"quick.copy", 1}}));
    EXPECT_EQ(storedCounts(), (QVariantMap{{"capture.area", 2}}));

    // A failed send changes nothing, and the next call tries again.
    stub.route("v1/usage", 500, QJsonObject{{"message", "down"}});
    clock.advance(43'201'000);
    const double before = d.real("usageLastSent");
    Usage::sendIfDue();
    ASSERT_TRUE(stub.waitForRequests("v1/usage", 2));
    TestSupport::spin(200);
    EXPECT_EQ(d.real("usageLastSent"), before);
    EXPECT_EQ(storedCounts(), (QVariantMap{{"capture.area", 2}}));
}

TEST_F(UsageCounts, AsksOnceAfterTheTourAndWaitsForCapturesToEnd) {
    ServiceStub stub;
    Defaults& d = Defaults::shared();
    Usage::askOnce(); // tour not finished: the tour asks instead
    EXPECT_TRUE(alerts.asked.empty());
    EXPECT_FALSE(d.boolean("statsAsked"));

    d.set("onboarded", true);
    bool busy = true;
    Usage::setBusyCheck([&] { return busy; });
    Usage::askOnce();
    clock.advance(60'000);
    EXPECT_TRUE(alerts.asked.empty());
    EXPECT_FALSE(d.boolean("statsAsked"));
    busy = false;
    clock.advance(59'999);
    EXPECT_TRUE(alerts.asked.empty());
    clock.advance(1);
    ASSERT_EQ(alerts.asked.size(), 1u);
    const AlertRequest& asked = alerts.asked[0];
    EXPECT_EQ(asked.message, "Help make Framelux better?");
    EXPECT_EQ(asked.informative,
              "Share anonymous counts of which features you use, like \"area capture: 12 times\". Never your "
              "screenshots, recordings, text or file names. It helps us decide what to improve.\n\n"
              "You can change this any time in Settings, General.");
    EXPECT_EQ(asked.buttons, (QStringList{"Share Anonymous Counts", "No Thanks"}));
    EXPECT_TRUE(d.boolean("statsAsked"));
    EXPECT_TRUE(d.boolean("shareStats"));
    // Consent sends a first request at once, even with nothing counted yet.
    ASSERT_TRUE(stub.waitForRequests("v1/usage", 1));
    EXPECT_EQ(stub.requestsTo("v1/usage")[0].value("body").toObject().value("counts").toObject(), QJsonObject());

    Usage::askOnce();
    clock.advance(120'000);
    EXPECT_EQ(alerts.asked.size(), 1u) << "never asked twice";
}

TEST_F(UsageCounts, RefusalDiscardsCounts) {
    Defaults& d = Defaults::shared();
    d.set("onboarded", true);
    d.set("usageCounts", QVariantMap{{"capture.area", 1}});
    alerts.answers.push_back(AlertAnswer{1, {}});
    Usage::askOnce();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return d.boolean("statsAsked") && d.hasUserValue("shareStats"); }));
    EXPECT_FALSE(d.boolean("shareStats"));
    EXPECT_FALSE(d.object("usageCounts").isValid());
}

} // namespace inUsageTest
