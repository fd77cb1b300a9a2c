#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "ServiceStub.h"
#include "WebService/Community.h"
#include "TestSupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace inCommunityTest {

namespace {

QString failureOf(QCoro::Task<QJsonObject> task) {
    try {
        awaitTask(std::move(task));
    } catch (const Community::Failure& f) {
        return f.message();
    }
    return QStringLiteral("(no failure)");
}

} // namespace

TEST(Community, PostAddsBasicsWhereTheCallerGaveNone) {
    ServiceStub stub;
    stub.route("v1/requests/new", 200, QJsonObject{{"message", "Thanks"}});
    const QJsonObject answer =
        awaitTask(Community::post("v1/requests/new", QJsonObject{{"title", "Dark mode"}, {"version", "9.9"}}));
    EXPECT_EQ(answer.value("message").toString(), "Thanks");
    awaitTask(Community::post("v1/messages", {}));

    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].value("path").toString(), "/v1/requests/new");
    EXPECT_EQ(requests[0].value("content_type").toString(), "application/json");
    const QJsonObject first = requests[0].value("body").toObject();
    EXPECT_EQ(first.value("title").toString(), "Dark mode");
    EXPECT_EQ(first.value("version").toString(), "9.9"); // the caller's field wins
    EXPECT_TRUE(first.value("os").toString().startsWith("Linux "));

    const QString install = first.value("install").toString();
    const QRegularExpression uuid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    EXPECT_TRUE(uuid.match(install).hasMatch()) << install.toStdString();
    EXPECT_EQ(Defaults::shared().string("communityInstallID"), install);
    const QJsonObject second = requests[1].value("body").toObject();
    EXPECT_EQ(second.value("install").toString(), install);
    EXPECT_EQ(second.value("version").toString(), "1.0.0");
}

TEST(Community, FailuresBecomeOneSentence) {
    ServiceStub stub;
    struct Case { int status; QJsonValue body; QString expected; };
    const Case cases[] = {
        {404, QString("<html><body>Not found</body></html>"), Community::kSomethingWrong},
        {429, QJsonObject{{"message", "You are sending too fast; wait a minute."}},
         "You are sending too fast; wait a minute."},
        {500, QJsonObject{{"message", 12}}, Community::kSomethingWrong},
        {503, QJsonObject{}, Community::kSomethingWrong},
    };
    for (const Case& c : cases) {
        stub.route("v1/requests", c.status, c.body);
        EXPECT_EQ(failureOf(Community::post("v1/requests", {})), c.expected) << c.status;
    }
    // A success whose body is not a JSON object reads as an empty object.
    stub.route("v1/requests", 200, QString("not json"));
    EXPECT_TRUE(awaitTask(Community::post("v1/requests", {})).isEmpty());
}

TEST(Community, UnreachableOrSlowServerFailsWithoutHanging) {
    {
        qputenv("FRAMELUX_SERVICE_URL", ServiceStub::closedURL());
        EXPECT_EQ(failureOf(Community::post("v1/messages", {})), Community::kUnreachable);
        // Plain http to another host is refused before anything is sent.
        qputenv("FRAMELUX_SERVICE_URL", "http://example.invalid/");
        EXPECT_EQ(failureOf(Community::post("v1/messages", {})), Community::kUnreachable);
        qunsetenv("FRAMELUX_SERVICE_URL");
    }
    ServiceStub stub;
    stub.route("v1/messages", 200, QJsonObject{}, 60);
    ManualClock clock;
    Clock::setCurrent(&clock);
    auto task = Community::post("v1/messages", {});
    ASSERT_TRUE(stub.waitForRequests("v1/messages", 1));
    clock.advance(Community::kTimeoutMs - 1);
    TestSupport::spin(50);
    EXPECT_FALSE(task.isReady());
    clock.advance(1);
    EXPECT_EQ(failureOf(std::move(task)), Community::kUnreachable);
    Clock::setCurrent(nullptr);
}

TEST(Community, OnlySecureOrLoopbackServers) {
    struct Case { const char* url; bool allowed; };
    const Case cases[] = {
        {"https://api.example.com/", true},  {"http://127.0.0.1:8080/", true}, {"http://localhost:9/", true},
        {"http://[::1]:9/", true},           {"http://api.example.com/", false}, {"ftp://127.0.0.1/", false},
        {"http://127.0.0.1.example.com/", false}, {"not a url", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Community::isAllowedServer(QUrl(c.url)), c.allowed) << c.url;
    qputenv("FRAMELUX_SERVICE_URL", "https://service.example.com/api");
    EXPECT_EQ(Community::server().toString(), "https://service.example.com/api/");
    qunsetenv("FRAMELUX_SERVICE_URL");
    EXPECT_EQ(Community::server().scheme(), "https");
}

} // namespace inCommunityTest
