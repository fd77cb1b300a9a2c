#pragma once
// What the image tools' tests share: projects on, PNG captures, history
// access allowed, full image sharing, texts shown to agents, the real
// history folder and a scratch folder per test (offscreen).

#include "Agent/MCPSession.h"
#include "Agent/Tools/AnnotateActions.h"
#include "Editor/EditorModel.h"
#include "History/HistoryManager.h"
#include "Platform/AwaitTask.h"
#include "Platform/Defaults.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

template <typename F> QString errorOf(F&& f) {
    try {
        f();
    } catch (const ToolError& e) {
        return e.message();
    }
    return QString();
}

inline QImage solid(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

class ImageToolsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Prefs::registerDefaults();
        Defaults::shared().set("saveEditableProjects", true);
        Defaults::shared().set("imageFormat", "png");
        AgentAccess::shared().setPolicy(AgentAccess::Policy::allow, AgentAccess::Category::history);
        AgentAccess::shared().setImageSharing(AgentAccess::ImageSharing::full);
        AgentAccess::shared().setRedactForAgents(false);
        history = HistoryManager::shared().directory();
        QDir().mkpath(history);
        scratch = TestSupport::home() + "/image-tools-" + QString::number(++counter);
        QDir().mkpath(scratch);
    }
    ToolContext context() const { return ToolContext{session}; }
    std::shared_ptr<EditorModel> modelOf(const AgentFiles::LoadedImage& input, bool keep = true) {
        return awaitTask(AnnotateActions::model(input, keep));
    }
    // The files in the history folder.
    QStringList captures() const { return QDir(history).entryList(QDir::Files, QDir::Name); }

    std::shared_ptr<MCPSession> session = std::make_shared<MCPSession>(nullptr, PeerIdentity{});
    QString history, scratch;
    static inline int counter = 0;
};
