#include "Main/Settings/RecordingTab.h"

#include "Main/Brand.h"
#include "Main/Settings/PillPicker.h"
#include "Main/Settings/ProbeReading.h"
#include "Main/Settings/RowLookup.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/SettingInfo.h"
#include "Main/Settings/SlidingRow.h"
#include "Main/ThemeButtons.h"
#include "Platform/Background.h"
#include "Platform/Defaults.h"
#include "Platform/PermissionProbe.h"
#include "Platform/PlatformWords.h"
#include "Platform/Task.h"
#include "Recording/VoiceCleaner.h"
#include "Shell/Permissions.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

constexpr qint64 kTrustIntervalMs = 2000;
// The Studio and Camera cards open and close their rows on this spring.
bool stored(const char* key, bool fallback) {
    return DefaultsBinding::boolean(QString::fromUtf8(key), fallback).get();
}

template <typename T>
QWidget* fixedWidth(T* control, int width) {
    control->setFixedWidth(width);
    return control;
}

std::vector<std::pair<qint64, QString>> numbered(std::initializer_list<qint64> values, const char* unit) {
    std::vector<std::pair<qint64, QString>> out;
    for (qint64 v : values) out.emplace_back(v, QString::number(v) + QString::fromUtf8(unit));
    return out;
}

// A line holding one button at its trailing edge, under a note.
QWidget* actionLine(QAbstractButton* button) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    // 16 points to the capsule at the side and 10 below it, less the glow's room.
    row->setContentsMargins(2, 0, 2, 0);
    row->addStretch(1);
    row->addWidget(button, 0, Qt::AlignVCenter);
    return line;
}

// A note with its action line below it, shown and hidden together.
QWidget* noteWithAction(SettingsNote* note, QAbstractButton* button) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(note);
    if (button) column->addWidget(actionLine(button));
    return box;
}

// The camera list in flight, shared by every tab built meanwhile, so a
// device that never answers holds one pool thread, not one per visit.
QFuture<std::vector<CameraDevice>>& cameraListing() {
    static QFuture<std::vector<CameraDevice>> listing;
    return listing;
}

} // namespace

RecordingSettingsTab::RecordingSettingsTab(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    for (QWidget* card : {studioCard(), videoCard(), soundCard(), onScreenCard(), cameraCard(), sleepCard(), gifCard()})
        column->addWidget(card);
    showNotes(false);
    connect(&Defaults::shared(), &Defaults::changed, this, [this](const QString& key) { followKey(key); });
    readTrust();
    std::shared_ptr<bool> alive = m_alive;
    m_trustPoll = Clock::current().schedule(kTrustIntervalMs, [this, alive] { if (*alive) readTrust(); }, true);
}

RecordingSettingsTab::~RecordingSettingsTab() {
    *m_alive = false;
    m_trustPoll.cancel();
    m_cameraGiveUp.cancel();
}

QWidget* RecordingSettingsTab::studioCard() {
    auto* card = new SettingsCard(QStringLiteral("Studio"), QStringLiteral("Polished recordings without extra work"),
                                  QStringLiteral("wand.and.stars"), {Brand::violet(), Brand::sky()});
    card->add(switchRow("studioMode", "recStudio", false));
    m_studioNote = new SlidingRow(
        [] {
            return new SettingsNote(
                platformText(QStringLiteral(
                    "Area, window and full screen recordings are made without the system pointer. When you stop, the "
                    "editor opens with a smooth pointer, a background, click ripples and zooms ready to adjust. GIFs "
                    "come out in the same look straight away.")),
                QStringLiteral("sparkles"), Brand::violet());
        },
        Springs::settingsRow);
    card->add(m_studioNote);
    m_micNote = new SlidingRow(
        [this] {
            auto* recordMic =
                rowGlow(new GlowButton(QStringLiteral("Record the Microphone"), {Brand::amber(), Brand::coral()}));
            m_recordMic = recordMic;
            connect(recordMic, &QAbstractButton::clicked, this,
                    [] { Defaults::shared().set(QStringLiteral("recMic"), true); });
            return noteWithAction(
                new SettingsNote(QStringLiteral("Your voice is not being recorded, so there will be nothing to turn "
                                                "into captions. Turn on the microphone to talk over your recordings."),
                                 QStringLiteral("mic.slash.fill"), Brand::amber()),
                recordMic);
        },
        Springs::settingsRow);
    card->add(m_micNote);
    return card;
}

QWidget* RecordingSettingsTab::videoCard() {
    auto* card = new SettingsCard(QStringLiteral("Video"), QStringLiteral("Smoothness, size and format"),
                                  QStringLiteral("film.fill"), {Brand::coral(), QColor::fromRgbF(0.95, 0.3, 0.5)});
    card->add(new SettingRow(SettingInfo::named("fps"), new SettingMenu<qint64>(DefaultsBinding::integer(QStringLiteral("recFPS"), 30),
                                                                  numbered({10, 15, 24, 30, 50, 60}, " fps"))));
    card->add(new SettingRow(
        SettingInfo::named("resolution"),
        new SettingMenu<QString>(DefaultsBinding::string(QStringLiteral("recMaxResolution"), QStringLiteral("uhd")),
                                 {{"native", "Native"}, {"uhd", "Up to 4K"}, {"fullHD", "1080p"}, {"hd", "720p"}})));
    const Binding<QString> codec = DefaultsBinding::string(QStringLiteral("recCodec"), QStringLiteral("h264"));
    SettingRowOptions options;
    options.detail = codecDetail(codec.get());
    m_codecRow = new SettingRow(
        SettingInfo::named("codec"), fixedWidth(new PillPicker<QString>(codec, {{"h264", "H.264"}, {"hevc", "HEVC"}}, true), 150),
        options);
    card->add(m_codecRow);
    return card;
}

QWidget* RecordingSettingsTab::soundCard() {
    auto* card = new SettingsCard(QStringLiteral("Sound"), QStringLiteral("What your recording hears"),
                                  QStringLiteral("speaker.wave.2.fill"), {Brand::amber(), Brand::coral()});
    card->add(switchRow("systemAudio", "recSystemAudio", true));
    card->add(switchRow("microphone", "recMic", false));
    card->add(switchRow("monoAudio", "recMonoAudio", false));
    // The same answer for the whole run: the row is there or it is not.
    if (VoiceCleaner::isAvailable()) card->add(switchRow("cleanVoice", "recCleanVoice", true));
    return card;
}

QWidget* RecordingSettingsTab::onScreenCard() {
    auto* card = new SettingsCard(QStringLiteral("On screen"), QStringLiteral("Help viewers follow along"),
                                  QStringLiteral("cursorarrow.rays"), {Brand::blue(), Brand::sky()});
    SettingRowOptions cursor;
    cursor.detail = QString();
    m_cursorRow = new SettingRow(
        SettingInfo::named("showCursor"), new SettingSwitch(DefaultsBinding::boolean(QStringLiteral("recShowCursor"), true)), cursor);
    card->add(m_cursorRow);
    card->add(switchRow("showClicks", "recShowClicks", true));
    card->add(switchRow("showKeystrokes", "recShowKeystrokes", false));
    auto* allow = rowGlow(new GlowButton(QStringLiteral("Allow Accessibility…"), {Brand::amber(), Brand::coral()}));
    m_allowAccessibility = allow;
    connect(allow, &QAbstractButton::clicked, this,
            [] { Permissions::request(PermissionProbe::Kind::accessibility); });
    m_accessibilityNote = noteWithAction(
        new SettingsNote(QStringLiteral("Click highlights, keystrokes and auto zoom need the X server\u2019s XInput2 "
                                        "and XTest extensions."),
                         QStringLiteral("exclamationmark.triangle.fill"), Brand::amber()),
        allow);
    card->add(m_accessibilityNote);
    card->add(switchRow("floatingControls", "recShowHUD", true));
    card->add(new SettingRow(
        SettingInfo::named("countdown"),
        fixedWidth(new PillPicker<qint64>(DefaultsBinding::integer(QStringLiteral("recCountdown"), 3),
                                          {{0, "Off"}, {3, "3 s"}, {5, "5 s"}, {10, "10 s"}}, true),
                   210)));
    return card;
}

QWidget* RecordingSettingsTab::cameraCard() {
    auto* card = new SettingsCard(QStringLiteral("Camera"), QStringLiteral("Put yourself in the picture"),
                                  QStringLiteral("person.crop.square.badge.camera"),
                                  {Brand::violet(), QColor::fromRgbF(0.85, 0.4, 0.9)});
    card->add(switchRow("webcam", "recWebcam", false));
    m_cameraBox = new SlidingRow(
        [this] {
            auto* rows = new QWidget;
            m_cameraRows = new QVBoxLayout(rows);
            m_cameraRows->setContentsMargins(0, 0, 0, 0);
            m_cameraRows->setSpacing(0);
            return rows;
        },
        Springs::settingsRow);
    card->add(m_cameraBox);
    if (SettingInfo::offeredHere(QStringLiteral("presenterOverlay")))
        card->add(switchRow("presenterOverlay", "recPresenterOverlay", true));
    buildCameraRows(false);
    return card;
}

QWidget* RecordingSettingsTab::sleepCard() {
    auto* card = new SettingsCard(QStringLiteral("While recording"), std::nullopt, QStringLiteral("moon.zzz.fill"),
                                  {QColor::fromRgbF(0.06, 0.12, 0.32), Brand::blue()});
    card->add(switchRow("preventSleep", "recPreventSleep", true));
    return card;
}

QWidget* RecordingSettingsTab::gifCard() {
    auto* card = new SettingsCard(QStringLiteral("GIF"), QStringLiteral("Loops for docs, tickets and chats"),
                                  QStringLiteral("sparkles.tv"), {Brand::amber(), QColor::fromRgbF(0.95, 0.55, 0.2)});
    card->add(new SettingRow(SettingInfo::named("gifFPS"), new SettingMenu<qint64>(DefaultsBinding::integer(QStringLiteral("gifFPS"), 10),
                                                                     numbered({8, 10, 15, 20}, " fps"))));
    card->add(new SettingRow(SettingInfo::named("gifWidth"),
                             new SettingMenu<qint64>(DefaultsBinding::integer(QStringLiteral("gifMaxWidth"), 1200),
                                                     numbered({600, 800, 1200, 1600}, " px"))));
    card->add(new SettingRow(
        SettingInfo::named("gifQuality"),
        fixedWidth(new PillPicker<QString>(DefaultsBinding::string(QStringLiteral("gifQuality"), QStringLiteral("balanced")),
                                           {{"small", "Smaller file"}, {"balanced", "Balanced"}, {"sharp", "Sharper"}},
                                           true),
                   280)));
    return card;
}

void RecordingSettingsTab::followKey(const QString& key) {
    const bool all = key.isEmpty();
    if (all || key == u"recStudio" || key == u"recMic" || key == u"recShowClicks" || key == u"recShowKeystrokes")
        showNotes(!all);
    if (all || key == u"recCodec")
        m_codecRow->setDetail(codecDetail(DefaultsBinding::string(QStringLiteral("recCodec"), QStringLiteral("h264")).get()));
    if (all || key == u"recWebcam") buildCameraRows(!all);
}

void RecordingSettingsTab::showNotes(bool animate) {
    const bool studio = stored("recStudio", false);
    m_studioNote->setShown(studio, animate);
    m_micNote->setShown(studio && !stored("recMic", false), animate);
    const bool needsInput = stored("recShowClicks", true) || stored("recShowKeystrokes", false);
    m_accessibilityNote->setVisible(needsInput && !m_trusted);
    m_cursorRow->setDetail(studio ? QStringLiteral("Studio mode draws the pointer in the editor instead.") : QString());
}

bool RecordingSettingsTab::showsStudioNote() const { return m_studioNote->isShown(); }
bool RecordingSettingsTab::showsMicrophoneNote() const { return m_micNote->isShown(); }
bool RecordingSettingsTab::showsAccessibilityNote() const { return !m_accessibilityNote->isHidden(); }

void RecordingSettingsTab::readTrust() {
    // One read at a time: a slow probe does not pile reads up.
    if (m_readingTrust) return;
    m_readingTrust = true;
    auto task = [](RecordingSettingsTab* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        QCoro::Task<PermissionProbe::Snapshot> reading = ProbeReading::snapshot();
        const PermissionProbe::Snapshot snapshot = co_await std::move(reading);
        if (!*alive) co_return;
        self->m_readingTrust = false;
        self->m_trusted = snapshot.accessibility;
        ++self->m_trustReads;
        self->showNotes(false);
    };
    detach(task(this, m_alive));
}

// The camera menu and the mirror switch exist only while the bubble is on,
// so search finds no such row to light up while it is off. Each time they
// are built the cameras are listed again, off the GUI thread; the menu
// offers "Default" until the list lands.
void RecordingSettingsTab::buildCameraRows(bool animate) {
    const bool on = stored("recWebcam", false);
    if (on == m_cameraRowsShown && on == m_cameraBox->isShown()) return;
    m_cameraRowsShown = on;
    ++m_cameraGeneration;
    m_cameraGiveUp.cancel();
    if (!on) m_cameraRows = nullptr; // goes with the box's content
    m_cameraBox->setShown(on, animate);
    showCameras({});
    if (!on) return;

    QFuture<std::vector<CameraDevice>>& listing = cameraListing();
    if (!listing.isValid() || listing.isFinished())
        listing = QtConcurrent::run(Background::pool(), [] { return CameraSource::availableCameras(); });
    const int generation = m_cameraGeneration;
    auto* watcher = new QFutureWatcher<std::vector<CameraDevice>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_cameraGeneration) return; // rebuilt, hidden or given up meanwhile
        m_cameraGiveUp.cancel();
        ++m_cameraListings;
        showCameras(watcher->future().result());
    });
    watcher->setFuture(listing);
    std::shared_ptr<bool> alive = m_alive;
    m_cameraGiveUp = Clock::current().schedule(kCameraListTimeoutMs, [this, alive, generation] {
        if (!*alive || generation != m_cameraGeneration) return;
        ++m_cameraGeneration; // a late answer is not waited for any more
        ++m_cameraListings;
    });
}

void RecordingSettingsTab::showCameras(const std::vector<CameraDevice>& cameras) {
    if (!m_cameraRows) return;
    while (QLayoutItem* item = m_cameraRows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    if (!m_cameraRowsShown) return;
    std::vector<std::pair<QString, QString>> options{{QString(), QStringLiteral("Default")}};
    for (const CameraDevice& camera : cameras) options.emplace_back(camera.uniqueID, plainName(camera));
    m_cameraRows->addWidget(new SettingRow(
        SettingInfo::named("cameraDevice"),
        new SettingMenu<QString>(DefaultsBinding::string(QStringLiteral("recCameraID"), QString()), std::move(options))));
    m_cameraRows->addWidget(switchRow("mirrorCamera", "recMirrorCamera", true));
    // The list landed while the box was open: it opens on to its new height.
    m_cameraBox->updateGeometry();
}

QString RecordingSettingsTab::codecDetail(const QString& codec) {
    if (codec == u"h264") return QStringLiteral("Plays everywhere, including older Windows and Android.");
    if (codec == u"hevc")
        return QStringLiteral("About 40% smaller at the same quality. Needs a player with an HEVC decoder.");
    return {};
}

QString RecordingSettingsTab::plainName(const CameraDevice& camera) {
    QString out;
    for (QChar c : camera.name) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            continue;
        out += c;
    }
    out = out.simplified();
    return out.isEmpty() ? camera.uniqueID : out;
}

SettingRow* RecordingSettingsTab::row(const QString& id) const { return findSettingRow(this, id); }
