#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "ServiceStub.h"
#include "Settings/Prefs.h"
#include "WebService/Community.h"
#include "WebService/SupportCenter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace inSupportCenterTest {

namespace {

QJsonObject message(qint64 id, const char* sender, const char* body, const char* created = nullptr) {
    QJsonObject o{{"id", id}, {"sender", sender}, {"body", body}};
    if (created) o.insert("created_at", created);
    return o;
}

} // namespace

TEST(SupportCenter, ConvertsMessagesAndIdeasLeniently) {
    const SupportMessage m = SupportMessage::fromJson(
        QJsonObject{{"id", "7"}, {"sender", "Team"}, {"body", 3}, {"created_at", "2025-03-01T10:15:30Z"}});
    EXPECT_EQ(m, (SupportMessage{0, false, "", std::nullopt}));
    const SupportMessage dated = SupportMessage::fromJson(message(4, "team", "Hi", "2025-03-01T10:15:30.250Z"));
    ASSERT_TRUE(dated.date.has_value());
    EXPECT_EQ(dated.date->toMSecsSinceEpoch(), QDateTime::fromString("2025-03-01T10:15:30.250Z", Qt::ISODateWithMs).toMSecsSinceEpoch());
    EXPECT_TRUE(SupportMessage::fromJson(message(4, "team", "Hi", "2025-03-01T10:15:30.000Z")).date.has_value());

    const FeatureIdea idea = FeatureIdea::fromJson(
        QJsonObject{{"id", 5}, {"title", "Dark mode"}, {"status", "planned"}, {"votes", 2.5}, {"voted", 1}, {"mine", 2}});
    EXPECT_EQ(idea, (FeatureIdea{5, "Dark mode", "", "planned", 0, true, false}));
}

TEST(SupportCenter, PollsMessagesAndCountsUnreadReplies) {
    ServiceStub stub;
    ManualClock clock;
    Clock::setCurrent(&clock);
    Defaults::shared().set(SupportCenter::seenKey, 4);
    stub.route("v1/messages", 200,
               QJsonObject{{"messages", QJsonArray{message(3, "user", "Hello"), message(4, "team", "Hi"),
                                                   message(9, "team", "Fixed", "2025-03-01T10:15:30.000Z")}},
                           {"can_send", "no"}});
    SupportCenter center;
    center.startWatching();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return center.messages().size() == 3; }));
    EXPECT_EQ(center.unread(), 1);
    EXPECT_TRUE(center.canSend()) << "a string is not a Boolean";
    EXPECT_TRUE(center.messages()[0].body == "Hello" && !center.messages()[0].fromTeam);
    EXPECT_TRUE(center.ideas().empty()) << "ideas are not polled";

    // A team reply arrives; the next poll, 30 minutes later, counts it.
    stub.route("v1/messages", 200,
               QJsonObject{{"messages", QJsonArray{message(4, "team", "Hi"), message(9, "team", "Fixed"),
                                                   message(12, "team", "Also")}},
                           {"can_send", false}});
    clock.advance(SupportCenter::kPollMs - 1);
    TestSupport::spin(100);
    EXPECT_EQ(stub.requestsTo("v1/messages").size(), 1);
    clock.advance(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return center.unread() == 2; }));
    EXPECT_FALSE(center.canSend());
    EXPECT_TRUE(stub.requestsTo("v1/requests").isEmpty());

    center.refreshMessages(true);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return center.unread() == 0; }));
    EXPECT_EQ(Defaults::shared().integer(SupportCenter::seenKey), 12);

    // A failed background poll is silent; one the user is watching shows the error.
    stub.route("v1/messages", 503, QJsonObject{{"message", "Maintenance until noon."}});
    center.refreshMessages(false);
    ASSERT_TRUE(stub.waitForRequests("v1/messages", 4));
    TestSupport::spin(100);
    EXPECT_FALSE(center.error().has_value());
    EXPECT_EQ(center.messages().size(), 3);
    center.refreshMessages(true);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return center.error().has_value(); }));
    EXPECT_EQ(*center.error(), "Maintenance until noon.");
    Clock::setCurrent(nullptr);
}

TEST(SupportCenter, IdeasVotesAndMessagesRoundTrip) {
    ServiceStub stub;
    Prefs::registerDefaults();
    Defaults::shared().set("shareStats", true);
    Defaults::shared().remove("usageCounts");
    stub.route("v1/requests", 200,
               QJsonObject{{"requests", QJsonArray{QJsonObject{{"id", 1}, {"title", "Dark mode"}, {"votes", 10}},
                                                   QJsonObject{{"id", 2}, {"title", "Tabs"}, {"votes", 3}, {"voted", true}}}}});
    SupportCenter center;
    center.refreshIdeas();
    EXPECT_TRUE(center.loading());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !center.loading(); }));
    ASSERT_EQ(center.ideas().size(), 2);

    // The change shows at once; the server's count replaces it.
    stub.route("v1/requests/vote", 200, QJsonObject{{"votes", 42}}, 0.3);
    center.toggleVote(center.ideas()[0]);
    EXPECT_TRUE(center.ideas()[0].voted);
    EXPECT_EQ(center.ideas()[0].votes, 11);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return center.ideas()[0].votes == 42; }));
    ASSERT_EQ(stub.requestsTo("v1/requests/vote").size(), 1);
    const QJsonObject vote = stub.requestsTo("v1/requests/vote")[0].value("body").toObject();
    EXPECT_EQ(vote.value("id").toInt(), 1);
    EXPECT_EQ(vote.value("vote").toBool(), true);

    // A failed vote reports and reloads the list, undoing the optimistic change.
    stub.route("v1/requests/vote", 500, QJsonObject{});
    center.toggleVote(center.ideas()[1]);
    EXPECT_FALSE(center.ideas()[1].voted);
    EXPECT_EQ(center.ideas()[1].votes, 2);
    ASSERT_TRUE(stub.waitForRequests("v1/requests", 2));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return center.ideas()[1].voted && !center.loading(); }));
    EXPECT_EQ(center.ideas()[1].votes, 3);
    EXPECT_EQ(center.error(), Community::kSomethingWrong);

    stub.route("v1/requests/new", 200, QJsonObject{{"message", "Thanks for the idea!"}});
    EXPECT_EQ(awaitTask(center.submitIdea("Rulers", "On the editor")), "Thanks for the idea!");
    ASSERT_TRUE(stub.waitForRequests("v1/requests", 3)) << "the list reloads";

    const bool sentOk = awaitTask(center.send("  It crashed  ", ""));
    QStringList seen;
    for (const QJsonObject& r : stub.requests()) seen << r.value("path").toString();
    ASSERT_TRUE(sentOk) << center.error().value_or("").toStdString() << " " << seen.join(' ').toStdString();
    ASSERT_EQ(stub.requestsTo("v1/messages/send").size(), 1);
    const QJsonObject sent = stub.requestsTo("v1/messages/send")[0].value("body").toObject();
    EXPECT_EQ(sent.value("body").toString(), "  It crashed  ");
    EXPECT_EQ(sent.value("email").toString(), "");
    ASSERT_TRUE(stub.waitForRequests("v1/messages", 1)) << "the thread refreshes after sending";
    EXPECT_EQ(Defaults::shared().object("usageCounts").toMap(),
              (QVariantMap{{"support.idea", 1}, {"support.message", 1}}));

    center.setError(std::nullopt);
    stub.route("v1/messages/send", 400, QJsonObject{{"message", "Your message is empty."}});
    EXPECT_FALSE(awaitTask(center.send("", "a@b.c")));
    EXPECT_EQ(center.error(), "Your message is empty.");
}

} // namespace inSupportCenterTest
