#include "Agent/AgentServer.h"

AgentServer& AgentServer::shared() {
    static AgentServer* server = new AgentServer();
    return *server;
}

void AgentServer::start() {}
void AgentServer::stop() {}
