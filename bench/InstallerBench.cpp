// The MCP client installer's status of all six clients, timed inside one
// process: the first pass reads and parses every configuration file, the
// second finds them unchanged. bench/installer.py runs it beside Python.
//   InstallerBench   (reads HOME and the XDG variables as they are)
// Prints one JSON line: {"first_ms": ..., "second_ms": ..., "states": [...]}.

#include "Agent/AgentClientInstaller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString states;
    auto pass = [&] {
        states.clear();
        QElapsedTimer t;
        t.start();
        for (const AgentClient client : allCases<AgentClient>())
            states += QString::number(int(AgentClientInstaller::statusNow(client)));
        return t.nsecsElapsed() / 1e6;
    };
    const double first = pass();
    const double second = pass();
    std::printf("{\"first_ms\": %.3f, \"second_ms\": %.3f, \"states\": \"%s\"}\n", first, second, qPrintable(states));
    return 0;
}
