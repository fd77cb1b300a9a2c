#pragma once
// Runs one end-to-end client script of tests/node with its JSON settings
// file, spinning this thread's event loop meanwhile (so that services the
// test itself provides can answer), and prints what it wrote.

#include "Agent/AgentJSON.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <iostream>

namespace NodeClient {

struct Run {
    bool ok = false; // exited normally with code 0
    QString output;
};

inline Run run(const QString& script, const Json& config, const QString& configPath, int timeoutMs = 240000) {
    QFile file(configPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(config.dump())) < 0)
        return {false, "could not write " + configPath};
    file.close();
    QProcess node;
    node.setWorkingDirectory(TestSupport::nodeFolder());
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start("node", {script, configPath});
    if (!TestSupport::waitUntil([&] { return node.state() == QProcess::NotRunning; }, timeoutMs)) {
        node.kill();
        node.waitForFinished(5000);
    }
    Run result{node.exitStatus() == QProcess::NormalExit && node.exitCode() == 0, QString::fromUtf8(node.readAll())};
    std::cout << result.output.toStdString();
    return result;
}

} // namespace NodeClient
