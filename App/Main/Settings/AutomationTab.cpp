#include "Main/Settings/AutomationTab.h"

#include "History/HistoryManager.h"
#include "History/HistoryRecord.h"
#include "Main/Brand.h"
#include "Main/GlassField.h"
#include "Main/MainNavigation.h"
#include "Main/Settings/PillPicker.h"
#include "Main/Settings/RowLookup.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/SettingInfo.h"
#include "Main/Settings/SlidingRow.h"
#include "Main/ThemeButtons.h"
#include "Platform/Background.h"
#include "Platform/Defaults.h"
#include "Platform/PlatformWords.h"
#include "Platform/Task.h"
#include "Shell/PostCaptureAction.h"
#include "Shell/Toast.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>

namespace {

// The card opens and closes the rows under the action on this spring.
QString storedString(const char* key, const QString& fallback) {
    return Defaults::shared().stringOr(QString::fromUtf8(key), fallback);
}

// A one-line glass field writing its key on every keystroke, exactly as typed.
QLineEdit* textField(const char* key, const QString& placeholder) {
    auto* field = new QLineEdit(storedString(key, QString()));
    field->setPlaceholderText(placeholder);
    GlassField::apply(field, false);
    const QString k = QString::fromUtf8(key);
    QObject::connect(field, &QLineEdit::textEdited, field, [k](const QString& text) { Defaults::shared().set(k, text); });
    QObject::connect(&Defaults::shared(), &Defaults::changed, field, [field, k](const QString& key) {
        if (!key.isEmpty() && key != k) return;
        const QString now = Defaults::shared().stringOr(k, QString());
        if (field->text() != now) field->setText(now);
    });
    return field;
}

// The command field: as wide as its row, one line high when empty,
// growing with its wrapped text up to four lines, then scrolling.
class CommandField : public QPlainTextEdit {
public:
    CommandField() {
        setPlaceholderText(QStringLiteral("cp \"$FRAMELUX_FILE\" ~/Documents/Vault/"));
        GlassField::apply(this, true);
        setTabChangesFocus(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setPlainText(Defaults::shared().stringOr(QStringLiteral("postActionScript"), QString()));
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            if (m_showing) return;
            Defaults::shared().set(QStringLiteral("postActionScript"), toPlainText());
        });
        connect(&Defaults::shared(), &Defaults::changed, this, [this](const QString& key) {
            if (!key.isEmpty() && key != u"postActionScript") return;
            const QString now = Defaults::shared().stringOr(QStringLiteral("postActionScript"), QString());
            if (toPlainText() == now) return;
            m_showing = true;
            setPlainText(now);
            m_showing = false;
        });
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitLines(); });
        fitLines();
    }
    // The lines of text as wrapped now, at least one.
    int lines() const { return std::max(1, int(document()->documentLayout()->documentSize().height())); }
    QSize sizeHint() const override { return {320, height()}; }
    QSize minimumSizeHint() const override { return {120, height()}; }

protected:
    // The margins settle when the field is first shown: measured again then.
    void showEvent(QShowEvent* event) override {
        QPlainTextEdit::showEvent(event);
        fitLines();
    }

private:
    void fitLines() {
        const int shown = std::clamp(lines(), 1, 4);
        setVerticalScrollBarPolicy(lines() > 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        const QMargins m = contentsMargins();
        const int margin = int(2 * document()->documentMargin());
        setFixedHeight(shown * fontMetrics().lineSpacing() + margin + m.top() + m.bottom());
    }
    bool m_showing = false;
};

QWidget* inLine(QWidget* content, QMargins margins) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(margins);
    row->addStretch(1);
    row->addWidget(content, 0, Qt::AlignVCenter);
    return line;
}

} // namespace

AutomationSettingsTab::AutomationSettingsTab(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(afterCaptureCard());
    column->addWidget(hooksCard());
    column->addWidget(linksCard());
    column->addWidget(agentsCard());
    connect(&Defaults::shared(), &Defaults::changed, this, [this](const QString& key) {
        if (key.isEmpty() || key == u"postAction") buildActionRows(!key.isEmpty());
    });
}

AutomationSettingsTab::~AutomationSettingsTab() {
    *m_alive = false;
    m_testPause.cancel();
}

const QStringList& AutomationSettingsTab::links() {
    static const QStringList all{
        QStringLiteral("framelux://capture-area"),
        QStringLiteral("framelux://capture-area?x=0&y=0&w=1200&h=800&copy=1"),
        QStringLiteral("framelux://capture-window"),
        QStringLiteral("framelux://capture-fullscreen"),
        QStringLiteral("framelux://record?gif=1"),
        QStringLiteral("framelux://stop-recording"),
    };
    return all;
}

QWidget* AutomationSettingsTab::afterCaptureCard() {
    auto* card = new SettingsCard(QStringLiteral("After each capture"),
                                  QStringLiteral("Your own upload, vault or webhook. Framelux stays offline"),
                                  QStringLiteral("bolt.horizontal.fill"), {Brand::amber(), Brand::coral()});
    std::vector<std::pair<QString, QString>> kinds{{"none", "Nothing"}, {"script", "Shell command"}};
    if (PostCaptureAction::hasShortcutRunner()) kinds.emplace_back("shortcut", "Shortcut");
    auto* action = new PillPicker<QString>(DefaultsBinding::string(QStringLiteral("postAction"), QStringLiteral("none")),
                                           std::move(kinds), true);
    action->setFixedWidth(320);
    card->add(new SettingRow(SettingInfo::named("postAction"), action));
    m_actionRows = new SlidingRow([this] { return makeActionRows(); }, Springs::settingsRow);
    card->add(m_actionRows);
    buildActionRows(false);
    return card;
}

// The rows under the action follow the exact stored string: they exist only
// while they apply, so search finds no hidden row to light up. They open and
// close on the card's spring when the action turns on or off.
void AutomationSettingsTab::buildActionRows(bool animate) {
    const QString kind = storedString("postAction", QStringLiteral("none"));
    if (m_actionRowsBuilt && kind == m_shownKind) return;
    const bool had = m_actionRows->isShown();
    m_actionRowsBuilt = true;
    m_shownKind = kind;
    m_testButton = nullptr;
    m_command = nullptr;
    const bool has = kind != u"none";
    // From one action to another the rows are swapped in place.
    if (had && has) m_actionRows->setShown(false, false);
    m_actionRows->setShown(has, animate && had != has);
}

QWidget* AutomationSettingsTab::makeActionRows() {
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString& kind = m_shownKind;
    auto* scope = new PillPicker<QString>(
        DefaultsBinding::string(QStringLiteral("postActionScope"), QStringLiteral("both")),
        {{"both", "Everything"}, {"images", "Screenshots"}, {"recordings", "Recordings"}}, true);
    scope->setFixedWidth(300);
    column->addWidget(new SettingRow(SettingInfo::named("postScope"), scope));
    SettingRowOptions stacked;
    stacked.stacked = true;
    if (kind == u"script") {
        auto* command = new CommandField;
        m_command = command;
        auto* row = new SettingRow(SettingInfo::named("postScript"), command, stacked);
        row->layout()->setAlignment(command, Qt::Alignment()); // the row's whole width
        column->addWidget(row);
    } else if (kind == u"shortcut" && PostCaptureAction::hasShortcutRunner()) {
        QLineEdit* shortcut = textField("postActionShortcut", QStringLiteral("Save to Vault"));
        shortcut->setMaximumWidth(320);
        shortcut->setMinimumWidth(320);
        column->addWidget(new SettingRow(SettingInfo::named("postShortcut"), shortcut, stacked));
    }
    auto* test = rowGlow(new GlowButton(QString(), {Brand::amber(), Brand::coral()}));
    m_testButton = test;
    connect(test, &QAbstractButton::clicked, this, [this] { this->test(); });
    column->addWidget(inLine(test, {2, 0, 2, 0})); // 16 and 10 points to the capsule
    showTesting();
    return rows;
}

QWidget* AutomationSettingsTab::hooksCard() {
    auto* card = new SettingsCard(QStringLiteral("Recording hooks"), QStringLiteral("Silence notifications while you record"),
                                  QStringLiteral("moon.circle.fill"), {QColor::fromRgbF(0.4, 0.3, 0.85), Brand::violet()});
    if (PostCaptureAction::hasShortcutRunner()) {
        QLineEdit* start = textField("recStartShortcut", QStringLiteral("Turn On Do Not Disturb"));
        start->setFixedWidth(240);
        card->add(new SettingRow(SettingInfo::named("recStartShortcut"), start));
        QLineEdit* stop = textField("recStopShortcut", QStringLiteral("Turn Off Do Not Disturb"));
        stop->setFixedWidth(240);
        card->add(new SettingRow(SettingInfo::named("recStopShortcut"), stop));
        card->add(new SettingsNote(platformText(QStringLiteral(
                                       "Make a Shortcut in the Shortcuts app (Set Focus \u203A Do Not Disturb \u203A On "
                                       "or Off) and type its name here. macOS has no other way to switch Focus.")),
                                   QStringLiteral("info.circle.fill"), Brand::sky()));
        return card;
    }
    // Without a shortcut runner the hooks are shell commands, run like the
    // after-capture command (the same shell, the same 60 s limit), in
    // fields as wide as their rows.
    SettingRowOptions stacked;
    stacked.stacked = true;
    const auto commandRow = [&stacked](const char* key, const QString& example) {
        QLineEdit* field = textField(key, example);
        GlassField::apply(field, true);
        auto* row = new SettingRow(SettingInfo::named(key), field, stacked);
        row->layout()->setAlignment(field, Qt::Alignment());
        return row;
    };
    card->add(commandRow("recStartShortcut",
                         QStringLiteral("gsettings set org.gnome.desktop.notifications show-banners false")));
    card->add(commandRow("recStopShortcut",
                         QStringLiteral("gsettings set org.gnome.desktop.notifications show-banners true")));
    card->add(new SettingsNote(QStringLiteral("Type a shell command. It runs in %1 when a recording starts or stops and "
                                              "is stopped after 60 s. The examples turn GNOME's notification banners "
                                              "off and on again.")
                                   .arg(PostCaptureAction::shellName()),
                               QStringLiteral("info.circle.fill"), Brand::sky()));
    return card;
}

QWidget* AutomationSettingsTab::linksCard() {
    const SettingInfo& record = SettingInfo::urlCommands();
    auto* card = new SettingsCard(record.title, record.detail, QStringLiteral("link"), {Brand::ink(), Brand::blue()});
    for (const QString& link : links()) {
        auto* line = new QWidget;
        // The first line stands for the links' setting: search scrolls to it.
        line->setObjectName(link == links().front() ? record.id : link);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(16, 7, 16, 7);
        auto* text = new ThemeText(link, GlassField::font(true));
        text->setWordWrap(false);
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(text, 0, Qt::AlignVCenter);
        row->addStretch(1);
        row->addWidget(new CopyButton(QStringLiteral("Copy"), link), 0, Qt::AlignVCenter);
        card->add(line);
    }
    return card;
}

QWidget* AutomationSettingsTab::agentsCard() {
    auto* card = new SettingsCard(QStringLiteral("AI agents"), std::nullopt, QStringLiteral("wand.and.stars"),
                                  {Brand::violet(), Brand::sky()});
    auto* open = rowGlow(new GlowButton(QStringLiteral("Open AI Agents"), {Brand::blue(), Brand::sky()}));
    connect(open, &QAbstractButton::clicked, this, [] { MainNavigation::shared().setSection(MainSection::agents); });
    card->add(new SettingRow(SettingInfo::named("aiAgents"), open));
    return card;
}

void AutomationSettingsTab::showTesting() {
    if (!m_testButton) return;
    m_testButton->setText(m_testing ? QStringLiteral("Running…") : QStringLiteral("Test with the newest capture"));
    m_testButton->setEnabled(!m_testing);
    m_testButton->setFixedSize(m_testButton->sizeHint());
}

void AutomationSettingsTab::test() {
    if (m_testing || m_listing) return;
    m_listing = true;
    auto task = [](AutomationSettingsTab* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        QFuture<QStringList> listing =
            QtConcurrent::run(Background::pool(), [] { return HistoryManager::shared().allItems(); });
        const QStringList captures = co_await listing;
        if (*alive) self->finishTest(captures);
    };
    detach(task(this, m_alive));
}

void AutomationSettingsTab::finishTest(const QStringList& captures) {
    m_listing = false;
    ++m_testsDone;
    if (captures.isEmpty()) {
        Toast::show(QStringLiteral("Take a capture first"), 2.2);
        return;
    }
    const QString newest = captures.front();
    m_testing = true;
    showTesting();
    const QString kind = toRaw(HistoryRecord::kindOf(newest));
    const PostCaptureAction::Outcome outcome = PostCaptureAction::run(newest, kind, CaptureContext{});
    const QString name = QFileInfo(newest).fileName();
    Toast::show(outcome.started ? QStringLiteral("Ran your action on ") + name
                                : QStringLiteral("Nothing ran for ") + name + QStringLiteral(": ") + outcome.reason,
                2.2);
    std::shared_ptr<bool> alive = m_alive;
    m_testPause = Clock::current().schedule(kTestPauseMs, [this, alive] {
        if (!*alive) return;
        m_testing = false;
        showTesting();
    });
}

SettingRow* AutomationSettingsTab::row(const QString& id) const { return findSettingRow(this, id); }
