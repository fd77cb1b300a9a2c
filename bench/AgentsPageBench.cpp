// The agents page on a real X server (run it under scripts/with-display
// --new), with 20 live clients of the official MCP SDK connected through the
// real bridge, a 10 MB ~/.claude.json and 300 activity entries:
// - a sidebar click to the agents page's first paint in the main window,
//   beside the same page built beforehand and flipped to in a stacked
//   widget (the floor), alternating the two (aim: p99 < 16.7 ms);
// - every frame of the shown page across ten status reloads (4 s apart) and
//   a connect (aim: none over 16.7 ms);
// - the CPU time of the shown page left alone, beside a window of the same
//   size holding only the backdrop, alternating (aim: at most 1.5x).
// Usage: AgentsPageBench [runs]

#include "BenchSupport.h"
#include "PaintWatch.h"
#include "Agent/AgentAccess.h"
#include "Agent/AgentServer.h"
#include "Main/Agents/AgentsPageModel.h"
#include "Main/Agents/AgentsView.h"
#include "Main/Agents/LiveSessions.h"
#include "Main/AuroraBackdrop.h"
#include "Main/MainNavigation.h"
#include "Main/MainPages.h"
#include "Main/MainRootView.h"
#include "Main/MainWindowController.h"
#include "Main/Sidebar.h"
#include "Main/SidebarRow.h"
#include "Settings/Prefs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

namespace {

constexpr int kClients = 20;

// A ~/.claude.json of about `bytes`: many projects with their histories,
// as a long-used one looks, and no server of ours yet.
QByteArray bigClaudeConfig(qsizetype bytes) {
    QJsonObject projects;
    const QString line = QString(180, u'x');
    for (int p = 0; QJsonDocument(projects).toJson(QJsonDocument::Compact).size() < bytes; ++p) {
        QJsonArray history;
        for (int h = 0; h < 200; ++h)
            history.append(QJsonObject{{"display", QStringLiteral("request %1 ").arg(h) + line}, {"pastedContents", QJsonObject()}});
        projects.insert(QStringLiteral("/home/someone/work/project-%1").arg(p),
                        QJsonObject{{"allowedTools", QJsonArray()}, {"history", history}, {"mcpServers", QJsonObject()}});
    }
    return QJsonDocument(QJsonObject{{"numStartups", 412}, {"projects", projects}}).toJson(QJsonDocument::Compact);
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The CPU this process spends over `ms` of wall time, as a share of one core.
double cpuShare(int ms) {
    const double before = cpuSeconds();
    BenchSupport::spin(ms);
    return (cpuSeconds() - before) / (ms / 1000.0);
}

void settle(PageStage* stage) {
    QElapsedTimer t;
    t.start();
    while ((stage->isSwitching() || t.elapsed() < 50) && t.elapsed() < 5000) pump();
}

} // namespace

int main(int argc, char** argv) {
    if (!BenchSupport::needsDisplay("AgentsPageBench")) return 1;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home.path());
    // The SDK starts the bridge with HOME but not the XDG folders: both
    // sides find the agent socket under ~/.local/share.
    qunsetenv("XDG_DATA_HOME");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    Prefs::registerDefaults();
    const QString nodeFolder = QStringLiteral(FRAMELUX_NODE_DIR);
    if (!QFileInfo::exists(nodeFolder + "/node_modules/@modelcontextprotocol/sdk")) {
        std::fprintf(stderr, "the MCP client SDK is not installed in %s: run scripts/setup\n", qPrintable(nodeFolder));
        return 1;
    }

    // The setting: a long-used ~/.claude.json, a full activity log, and the
    // `claude` and `cursor` programs installed.
    BenchSupport::writeFile(home.path() + "/.claude.json", bigClaudeConfig(10 * 1024 * 1024));
    for (const char* program : {"/.local/bin/claude", "/bin/cursor"}) {
        BenchSupport::writeFile(home.path() + program, "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(home.path() + program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("PATH", (home.path() + "/bin:" + qgetenv("PATH")).toUtf8());
    AgentAccess& access = AgentAccess::shared();
    access.setEnabled(true);
    for (int i = 0; i < AgentAccess::kMaxActivity; ++i)
        access.addActivity(QStringLiteral("Client %1").arg(i % kClients), i % 3 ? "take_screenshot" : "get_status",
                           QStringLiteral("request %1 of the bench").arg(i), i % 7 ? "ok" : "denied");
    access.flushActivity();

    // The main window (and the pre-built pages of the floor) before any
    // client connects: the window builds its other pages in the background
    // once it shows, and a home page built while agents are connected
    // crashes (see the notes); the clicks go from the explore page.
    MainWindowController::show(MainSection::explore);
    QWidget* window = MainWindowController::current();
    window->winId();
    auto* sidebar = window->findChild<Sidebar*>();
    auto* stage = window->findChild<PageStage*>();
    BenchSupport::spin(6000); // every page built once in the background

    QWidget flat;
    flat.setWindowTitle("floor");
    flat.resize(window->size());
    auto* flatLayout = new QVBoxLayout(&flat);
    flatLayout->setContentsMargins(0, 0, 0, 0);
    auto* stack = new QStackedWidget;
    flatLayout->addWidget(stack);
    stack->addWidget(MainPages::create(MainSection::explore, nullptr));
    stack->addWidget(MainPages::create(MainSection::agents, nullptr));
    flat.show();
    flat.winId();
    BenchSupport::spin(1500);

    // 20 clients of the official SDK, each through its own bridge process.
    AgentServer::shared().start();
    if (const auto& error = AgentServer::shared().lastError()) std::fprintf(stderr, "agent server: %s\n", qPrintable(*error));
    const QString bridge = QCoreApplication::applicationDirPath() + "/framelux-mcp";
    const QString release = home.path() + "/release";
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < kClients; ++i) {
        const QString config = home.path() + QStringLiteral("/client-%1.json").arg(i);
        BenchSupport::writeFile(config, QJsonDocument(QJsonObject{{"bridge", bridge},
                                                                 {"release", release},
                                                                 {"calls", home.path() + QStringLiteral("/calls-%1").arg(i)},
                                                                 {"name", QStringLiteral("Bench Client %1").arg(i)}})
                                            .toJson());
        auto& node = clients.emplace_back(std::make_unique<QProcess>());
        node->setWorkingDirectory(nodeFolder);
        node->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        node->start("node", {"e2e_live.mjs", config});
    }
    QElapsedTimer waited;
    waited.start();
    while (AgentServer::shared().sessions().size() < size_t(kClients) && waited.elapsed() < 60000) BenchSupport::spin(50);
    std::printf("Agents page benchmark: %zu live clients (in %.1f s), ~/.claude.json %.1f MB, %zu activity entries, load %s\n",
                AgentServer::shared().sessions().size(), waited.elapsed() / 1000.0,
                QFileInfo(home.path() + "/.claude.json").size() / 1048576.0, access.activity().size(),
                qPrintable(BenchSupport::loadAverage()));
    if (AgentServer::shared().sessions().size() < size_t(kClients)) {
        std::fprintf(stderr, "not every client connected\n");
        return 1;
    }

    // 1. Sidebar click to the page's first paint, beside a pre-built page.
    const auto click = [&]() -> double {
        window->activateWindow();
        MainNavigation::shared().setSection(MainSection::explore);
        settle(stage);
        BenchSupport::spin(200);
        PaintWatch watch(window);
        QElapsedTimer t0;
        t0.start();
        sidebar->row(toRaw(MainSection::agents))->click();
        const double ms = untilPainted(watch, t0);
        settle(stage);
        return ms;
    };
    const auto flip = [&]() -> double {
        flat.activateWindow();
        stack->setCurrentIndex(0);
        BenchSupport::spin(200);
        PaintWatch watch(&flat);
        QElapsedTimer t0;
        t0.start();
        stack->setCurrentIndex(1);
        return untilPainted(watch, t0);
    };
    click();
    flip(); // warmed
    const auto clicks = BenchSupport::alternate(runs, click, flip);
    std::printf("sidebar click to first paint (%zu clicks): median %.2f ms, p99 %.2f ms, max %.2f ms (aim p99 < 16.7)\n"
                "pre-built page flipped to (%zu flips): median %.2f ms, p99 %.2f ms\n",
                clicks.ours.size(), percentile(clicks.ours, 0.5), percentile(clicks.ours, 0.99), percentile(clicks.ours, 1),
                clicks.theirs.size(), percentile(clicks.theirs, 0.5), percentile(clicks.theirs, 0.99));
    BenchSupport::printComparison("sidebar click to first paint", "pre-built page", clicks);
    std::printf("load %s\n", qPrintable(BenchSupport::loadAverage()));
    flat.hide();

    // 2. Frames across ten reloads and a connect, on the shown page.
    MainNavigation::shared().setSection(MainSection::agents);
    settle(stage);
    auto* page = window->findChild<AgentsView*>();
    if (!page) {
        std::fprintf(stderr, "no agents page\n");
        return 1;
    }
    {
        PaintWatch watch(window);
        int reloads = 0;
        QObject::connect(&page->model(), &AgentsPageModel::reloaded, &watch, [&] { ++reloads; });
        QElapsedTimer t;
        t.start();
        bool connected = false;
        while (reloads < 10 && t.elapsed() < 90000) {
            if (!connected && reloads >= 5) {
                page->model().connectClient(AgentClient::cursor);
                connected = true;
            }
            BenchSupport::spin(20);
        }
        const auto over = std::count_if(watch.frameMs.begin(), watch.frameMs.end(), [](double ms) { return ms > 16.7; });
        std::printf("page frames over %d reloads and a connect: %zu frames, p50 %.2f ms, p99 %.2f ms, max %.2f ms, "
                    "over 16.7 ms: %td (aim 0) load %s\n",
                    reloads, watch.frameMs.size(), percentile(watch.frameMs, 0.5), percentile(watch.frameMs, 0.99),
                    percentile(watch.frameMs, 1), over, qPrintable(BenchSupport::loadAverage()));
    }

    // 3. Idle CPU of the shown page, beside the backdrop alone.
    QWidget bare;
    bare.setWindowTitle("backdrop");
    bare.resize(window->size());
    auto* bareLayout = new QVBoxLayout(&bare);
    bareLayout->setContentsMargins(0, 0, 0, 0);
    bareLayout->addWidget(new AuroraBackdrop(1.0));
    const auto pageCpu = [&]() -> double {
        bare.hide();
        window->show();
        BenchSupport::spin(1000);
        return 100 * cpuShare(5000);
    };
    const auto bareCpu = [&]() -> double {
        window->hide();
        bare.show();
        BenchSupport::spin(1000);
        return 100 * cpuShare(5000);
    };
    const auto idle = BenchSupport::alternate(std::max(3, runs / 3), pageCpu, bareCpu);
    std::printf("idle CPU, %% of a core: page median %.1f [%.1f-%.1f], backdrop alone median %.1f [%.1f-%.1f], "
                "ratio %.2f (aim <= 1.5) load %s\n",
                BenchSupport::summarize(idle.ours).median, BenchSupport::summarize(idle.ours).low, BenchSupport::summarize(idle.ours).high,
                BenchSupport::summarize(idle.theirs).median, BenchSupport::summarize(idle.theirs).low, BenchSupport::summarize(idle.theirs).high,
                BenchSupport::summarize(idle.theirs).median > 0 ? BenchSupport::summarize(idle.ours).median / BenchSupport::summarize(idle.theirs).median : 0.0,
                qPrintable(BenchSupport::loadAverage()));

    BenchSupport::writeFile(release, "");
    for (auto& node : clients) node->waitForFinished(10000);
    AgentServer::shared().stop();
    return 0;
}
