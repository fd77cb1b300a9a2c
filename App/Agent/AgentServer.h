#pragma once
#include <QObject>

// The agent socket server.
class AgentServer : public QObject {
    Q_OBJECT
public:
    static AgentServer& shared();
    void start();
    void stop();
};
