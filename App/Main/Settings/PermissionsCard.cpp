#include "Main/Settings/PermissionsCard.h"

#include "Main/Brand.h"
#include "Main/Settings/ProbeReading.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/SettingInfo.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemeViews.h"
#include "Platform/PlatformWords.h"
#include "Platform/Task.h"
#include "Shell/Permissions.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

using Kind = PermissionProbe::Kind;

struct PermissionRow {
    Kind kind;
    const char* id;
};
constexpr PermissionRow kRows[] = {
    {Kind::screenCapture, "permScreen"},
    {Kind::accessibility, "permAccessibility"},
    {Kind::microphone, "permMicrophone"},
    {Kind::camera, "permCamera"},
};

constexpr qint64 kIntervalMs = 2000;

} // namespace

PermissionsCard::PermissionsCard(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* card = new SettingsCard(QStringLiteral("Permissions"),
                                  platformText(QStringLiteral("macOS asks once; you stay in control")),
                                  QStringLiteral("lock.shield.fill"), {QColor::fromRgbF(0.1, 0.55, 0.4), Brand::mint()});
    column->addWidget(card);
    for (const PermissionRow& r : kRows) {
        const size_t i = size_t(r.kind);
        // X11 asks no consent, so a permission is never "not asked yet":
        // it is there or it is missing.
        auto* state = new QStackedWidget;
        state->addWidget(new StatusPill(QStringLiteral("Allowed"), Brand::mint()));
        auto* allow = rowGlow(new GlowButton(QStringLiteral("Allow…"), {Brand::amber(), Brand::coral()}));
        connect(allow, &QAbstractButton::clicked, this, [kind = r.kind] { Permissions::request(kind); });
        state->addWidget(allow);
        state->setFixedSize(state->currentWidget()->sizeHint());
        m_states[i] = state;
        m_buttons[i] = allow;
        // The button's glow takes no room of its own: every row is as tall
        // as its texts, whatever it shows.
        card->add(new SettingRow(*SettingInfo::find(QString::fromUtf8(r.id)), new GlowOverhang(state, allow, 14)));
    }
    refresh();
    std::shared_ptr<bool> alive = m_alive;
    m_timer = Clock::current().schedule(kIntervalMs, [this, alive] { if (*alive) refresh(); }, true);
}

PermissionsCard::~PermissionsCard() {
    *m_alive = false;
    m_timer.cancel();
}

void PermissionsCard::refresh() {
    // One read at a time: a slow probe does not pile reads up.
    if (m_reading) return;
    m_reading = true;
    auto task = [](PermissionsCard* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        QCoro::Task<PermissionProbe::Snapshot> reading = ProbeReading::snapshot();
        const PermissionProbe::Snapshot snapshot = co_await std::move(reading);
        if (!*alive) co_return;
        self->m_reading = false;
        self->display(snapshot);
    };
    detach(task(this, m_alive));
}

void PermissionsCard::display(const PermissionProbe::Snapshot& snapshot) {
    ++m_reads;
    for (const PermissionRow& r : kRows) {
        QStackedWidget* state = m_states[size_t(r.kind)];
        state->setCurrentIndex(snapshot.granted(r.kind) ? 0 : 1);
        state->setFixedSize(state->currentWidget()->sizeHint());
    }
}

bool PermissionsCard::showsAllowed(PermissionProbe::Kind kind) const {
    return m_states[size_t(kind)]->currentIndex() == 0;
}

QAbstractButton* PermissionsCard::allowButton(PermissionProbe::Kind kind) const { return m_buttons[size_t(kind)]; }
