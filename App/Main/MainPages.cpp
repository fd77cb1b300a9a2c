#include "Main/MainPages.h"

#include "Main/Agents/AgentsView.h"
#include "Main/Pages/Explore/ExploreView.h"
#include "Main/Pages/Home/HomeView.h"
#include "Main/Pages/LibraryPage.h"
#include "Main/Pages/PageTitle.h"
#include "Main/Pages/Support/SupportView.h"
#include "Main/Settings/SettingsView.h"
#include "WebService/SupportCenter.h"

#include <QHash>
#include <QVBoxLayout>

namespace MainPages {

namespace {

QHash<MainSection, Factory>& factories() {
    static QHash<MainSection, Factory> table;
    return table;
}

// The stand-in for a page whose code has not registered yet.
QWidget* namedPage(MainSection section, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(28, 34, 28, 20);
    layout->addWidget(new PageTitle(title(section)));
    layout->addStretch(1);
    return page;
}

} // namespace

void setFactory(MainSection section, Factory factory) {
    if (factory) factories().insert(section, std::move(factory));
    else factories().remove(section);
}

QWidget* create(MainSection section, QWidget* parent) {
    if (const auto it = factories().constFind(section); it != factories().constEnd()) return (*it)(parent);
    if (section == MainSection::home) return new HomeView(parent);
    if (section == MainSection::library) return new LibraryPage(parent);
    if (section == MainSection::explore) return new ExploreView(parent);
    if (section == MainSection::support) return new SupportView(SupportCenter::shared(), parent);
    if (section == MainSection::settings) return new SettingsView(MainNavigation::shared(), parent);
    if (section == MainSection::agents) return new AgentsView(parent);
    return namedPage(section, parent);
}

QString title(MainSection section) {
    switch (section) {
    case MainSection::home: return QStringLiteral("Home");
    case MainSection::library: return QStringLiteral("Library");
    case MainSection::explore: return QStringLiteral("Explore");
    case MainSection::agents: return QStringLiteral("AI Agents");
    case MainSection::support: return QStringLiteral("Support");
    case MainSection::settings: return QStringLiteral("Settings");
    }
    return {};
}

} // namespace MainPages
