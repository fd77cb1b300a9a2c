#include "Main/Settings/ShortcutsTab.h"

#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/HotkeyManager.h"
#include "Main/Brand.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/SettingInfo.h"
#include "Main/Settings/ShortcutRecorder.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemeViews.h"
#include "Platform/PlatformWords.h"
#include "Platform/Presenters.h"
#include "Platform/Task.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {

using A = HotkeyAction;

QColor pink() { return QColor::fromRgbF(0.95, 0.3, 0.5); }

struct Card {
    const char* title;
    const char* subtitle; // none when null
    const char* symbol;
    std::vector<A> actions;
};

const std::vector<Card>& cards() {
    static const std::vector<Card> list = {
        {"Capture", "Screenshots in one keystroke", "camera.viewfinder",
         {A::captureArea, A::captureWindow, A::captureFullscreen, A::capturePreviousArea, A::allInOne}},
        {"Record", "Press once to start, again to stop", "record.circle.fill", {A::recordScreen, A::recordGIF}},
        {"Text & tools", nullptr, "wand.and.rays", {A::captureText, A::scrollingCapture, A::togglePins}},
    };
    return list;
}

QWidget* headerCard(QAbstractButton* restore) {
    auto* card = new GlassCard(16, 18);
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(iconTile(QStringLiteral("keyboard"), {Brand::ink(), Brand::blue()}, 44, 0.46 * 44));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(new ThemeText(QStringLiteral("Shortcuts work everywhere"), Brand::uiFont(15, QFont::Bold)));
    texts->addWidget(new ThemeText(platformText(QStringLiteral("Click a shortcut and press new keys. ⌫ clears it, Esc "
                                                               "cancels. A combination another action uses moves "
                                                               "here.")),
                                   Brand::uiFont(12), ThemeText::Tone::secondary));
    row->addLayout(texts, 1);
    row->addWidget(restore, 0, Qt::AlignVCenter);
    card->setContent(body);
    return card;
}

} // namespace

// ShortcutRow

ShortcutRow::ShortcutRow(HotkeyAction action, QWidget* parent) : QWidget(parent), m_action(action) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_recorder = new ShortcutRecorder(action);
    SettingRowOptions options;
    options.icon = symbol(action);
    options.iconColors = colors(action);
    m_row = new SettingRow(settingInfo(action), m_recorder, options);
    column->addWidget(m_row);
    connect(&HotkeyManager::shared(), &HotkeyManager::registrationsChanged, this, [this] { refreshNote(); });
    connect(&HotkeyBindings::shared(), &HotkeyBindings::revisionChanged, this, [this] { refreshNote(); });
    refreshNote();
}

QList<QColor> ShortcutRow::colors(HotkeyAction action) {
    switch (action) {
    case A::recordScreen:
    case A::recordGIF: return {Brand::coral(), pink()};
    case A::captureText:
    case A::scrollingCapture:
    case A::togglePins: return {Brand::violet(), Brand::sky()};
    default: return {Brand::blue(), Brand::sky()};
    }
}

QString ShortcutRow::noteText(HotkeyAction action) {
    const auto hotkey = HotkeyManager::shared().hotkey(action);
    const auto refusal = HotkeyManager::shared().refusal(action);
    if (!hotkey || !refusal) return {};
    if (*refusal == HotkeyRegistrar::Refusal::noKey) return QStringLiteral("This keyboard has no such key.");
    return QStringLiteral("Another program uses ") + hotkey->display() +
           QStringLiteral(" and gets it first. Free it there or choose another shortcut.");
}

void ShortcutRow::refreshNote() {
    const QString text = noteText(m_action);
    if (text == m_noteText) return;
    m_noteText = text;
    delete m_note;
    m_note = nullptr;
    if (text.isEmpty()) return;
    m_note = new SettingsNote(text, QStringLiteral("exclamationmark.triangle.fill"), Brand::amber());
    static_cast<QVBoxLayout*>(layout())->addWidget(m_note);
}

// ShortcutsSettingsTab

ShortcutsSettingsTab::ShortcutsSettingsTab(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* restore = new SoftButton(QStringLiteral("Restore Defaults"));
    m_restore = restore;
    connect(restore, &QAbstractButton::clicked, this, [this] { confirmRestoreDefaults(); });
    column->addWidget(headerCard(restore));
    for (const Card& c : cards()) {
        auto* card = new SettingsCard(QString::fromUtf8(c.title),
                                      c.subtitle ? std::optional(QString::fromUtf8(c.subtitle)) : std::nullopt,
                                      QString::fromUtf8(c.symbol), ShortcutRow::colors(c.actions.front()));
        for (A action : c.actions) {
            auto* row = new ShortcutRow(action);
            m_rows << row;
            card->add(row);
        }
        column->addWidget(card);
    }
}

ShortcutRow* ShortcutsSettingsTab::row(HotkeyAction action) const {
    for (ShortcutRow* r : m_rows)
        if (r->recorder()->action() == action) return r;
    return nullptr;
}

void ShortcutsSettingsTab::confirmRestoreDefaults() {
    auto task = []() -> QCoro::Task<> {
        AlertRequest request;
        request.style = AlertRequest::Style::warning;
        request.message = QStringLiteral("Restore every shortcut to its default?");
        request.buttons = {QStringLiteral("Restore Defaults"), QStringLiteral("Cancel")};
        QCoro::Task<AlertAnswer> asking = AlertPresenter::current().present(request);
        const AlertAnswer answer = co_await std::move(asking);
        if (answer.button == 0) HotkeyBindings::shared().restoreDefaults();
    };
    detach(task());
}
