#include "Main/Settings/AboutTab.h"

#include "AppInfo.h"
#include "Main/AppMark.h"
#include "Main/Brand.h"
#include "Main/Settings/RowLookup.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/SettingInfo.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"
#include "Platform/Background.h"
#include "Platform/Appearance.h"
#include "Platform/PlatformWords.h"
#include "Platform/SystemSymbols.h"
#include "Platform/Task.h"
#include "Shell/AppQuit.h"
#include "WebService/CrashReporter.h"
#include "Shell/Reveal.h"
#include "WebService/UpdateChecker.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <cmath>

namespace {

// The header's card: the glass material with the hero gradient over it at
// 35%, 18-point continuous corners and a 1-point white border at 16%.
class HeaderCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        const QPainterPath shape = ThemePaint::continuousRect(r, 18);
        p.fillPath(shape, GlassCard::materialColor(Brand::isDark()));
        p.setOpacity(0.35);
        p.fillPath(shape, Brand::heroGradient(r));
        p.setOpacity(1);
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.16f), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawPath(ThemePaint::continuousRectInset(r, 18, 0.5));
    }
};

// A promise: the symbol before the text, in mint on a mint capsule at 14%.
class Badge : public QWidget {
public:
    Badge(QString symbol, QString text) : m_symbol(std::move(symbol)), m_text(std::move(text)) {
        setFont(Brand::uiFont(11, QFont::DemiBold));
        setAccessibleName(m_text);
        setObjectName(QStringLiteral("badge"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        Appearance::repaintOnChange(this);
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        const double glyph = fm.height();
        return QSize(int(std::ceil(9 + glyph + 4 + fm.horizontalAdvance(m_text) + 9)), int(std::ceil(fm.height() + 8)));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        // Mint on the header's own colours is pale on pale: the badge is a
        // plate of its own, light with deep green ink, or dark with bright mint.
        const bool dark = Brand::isDark();
        const QColor ink = dark ? Brand::mint().lighter(125) : QColor(8, 102, 76);
        p.setPen(Qt::NoPen);
        p.setBrush(dark ? Brand::withOpacity(Qt::black, 0.3) : Brand::withOpacity(Qt::white, 0.72));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const QFontMetricsF fm(font());
        const double glyph = fm.height() * 0.85;
        const qreal dpr = devicePixelRatioF();
        const QImage icon = SystemSymbols::tinted(m_symbol, int(std::ceil(glyph)), ink, dpr);
        const QRectF iconRect(9, (r.height() - glyph) / 2, glyph, glyph);
        if (!icon.isNull()) p.drawImage(iconRect, icon);
        p.setPen(ink);
        p.drawText(QRectF(iconRect.right() + 4, 0, r.width(), r.height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    QString m_symbol, m_text;
};

} // namespace

AboutSettingsTab::AboutSettingsTab(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(header());
    column->addWidget(updatesCard());
    column->addWidget(diagnosticsCard());
}

AboutSettingsTab::~AboutSettingsTab() { *m_alive = false; }

QWidget* AboutSettingsTab::header() {
    auto* card = new HeaderCard;
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(22, 22, 22, 22);
    row->setSpacing(18);
    row->addWidget(new AppMark(72), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* name = new ThemeText(AppInfo::name, Brand::uiFont(28, QFont::ExtraBold));
    name->setWordWrap(false);
    texts->addWidget(name);
    auto* version = new ThemeText(QStringLiteral("Version %1 \u00B7 by %2").arg(AppInfo::version, QStringLiteral("Tarnwick")),
                                  Brand::uiFont(13), ThemeText::Tone::secondary);
    version->setWordWrap(false);
    texts->addWidget(version);
    texts->addSpacing(2); // 6 points below the line, with the column's 4
    auto* badges = new QHBoxLayout;
    badges->setSpacing(8);
    badges->addWidget(new Badge(QStringLiteral("lock.shield.fill"), platformText(QStringLiteral("100% on this Mac"))));
    badges->addWidget(new Badge(QStringLiteral("person.crop.circle.badge.xmark"), QStringLiteral("No account")));
    badges->addWidget(new Badge(QStringLiteral("eye.slash.fill"), QStringLiteral("No tracking")));
    badges->addStretch(1);
    texts->addLayout(badges);
    auto* column = new QWidget;
    column->setLayout(texts);
    row->addWidget(column, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return card;
}

QWidget* AboutSettingsTab::updatesCard() {
    auto* card = new SettingsCard(QStringLiteral("Updates"), std::nullopt, QStringLiteral("arrow.down.circle.fill"),
                                  {Brand::blue(), Brand::sky()});
    auto* check = rowGlow(new GlowButton(QStringLiteral("Check Now"), {Brand::blue(), Brand::sky()}));
    connect(check, &QAbstractButton::clicked, this, [] { UpdateChecker::checkNow(); });
    card->add(new SettingRow(SettingInfo::named("checkUpdates"), check));
    // The two automatic-update switches are left out: updates come from the
    // package manager, and the updater's stored flags stay as they are.
    auto* open = new SoftButton(QStringLiteral("Open"));
    connect(open, &QAbstractButton::clicked, this, [] { Reveal::open(QUrl(releaseNotesUrl()), QStringLiteral("the release notes")); });
    card->add(new SettingRow(SettingInfo::named("releaseNotes"), open));
    return card;
}

QWidget* AboutSettingsTab::diagnosticsCard() {
    auto* card = new SettingsCard(QStringLiteral("Diagnostics"), std::nullopt, QStringLiteral("stethoscope"),
                                  {QColor::fromRgbF(0.1, 0.55, 0.4), Brand::mint()});
    auto* show = new SoftButton(QStringLiteral("Show"));
    auto* remove = new SoftButton(QStringLiteral("Delete"));
    m_show = show;
    m_delete = remove;
    connect(show, &QAbstractButton::clicked, this, [this] { showReports(); });
    connect(remove, &QAbstractButton::clicked, this, [this] { deleteReports(); });
    SettingRowOptions crash;
    crash.detail = crashSentence(0);
    m_crashRow = new SettingRow(SettingInfo::named("crashReports"), sideBySide(8, {show, remove}), crash);
    show->setEnabled(false); // until the first count lands
    remove->setEnabled(false);
    card->add(m_crashRow);
    auto* quit = new SoftButton(QStringLiteral("Quit"));
    m_quit = quit;
    connect(quit, &QAbstractButton::clicked, this, [] { AppQuit::request(); });
    card->add(new SettingRow(SettingInfo::named("quitApp"), quit));
    return card;
}

QString AboutSettingsTab::crashSentence(int count) {
    if (count == 0) return QStringLiteral("None, all good.");
    return platformText(QString::number(count) + QStringLiteral(" report") + (count == 1 ? QString() : QStringLiteral("s")) +
                        QStringLiteral(" on this Mac. Sent only if you choose Send Report."));
}

QString AboutSettingsTab::releaseNotesUrl() { return QStringLiteral(FRAMELUX_RELEASE_NOTES_URL); }

void AboutSettingsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) count(false);
}

void AboutSettingsTab::showReports() {
    auto task = []() -> QCoro::Task<> {
        QFuture<QStringList> listing = QtConcurrent::run(Background::pool(), [] { return CrashReporter::reports(); });
        const QStringList reports = co_await listing;
        Reveal::inFileManager(reports);
    };
    detach(task());
}

void AboutSettingsTab::deleteReports() { count(true); }

// The folder holds a few small files, but it may sit on a slow or hung
// disk: it is read off the GUI thread. A report that cannot be deleted is
// counted again at once instead of being reported as gone.
void AboutSettingsTab::count(bool clearFirst) {
    if (clearFirst) {
        m_show->setEnabled(false);
        m_delete->setEnabled(false);
    }
    auto task = [](AboutSettingsTab* self, std::shared_ptr<bool> alive, bool clearFirst) -> QCoro::Task<> {
        QFuture<int> counting = QtConcurrent::run(Background::pool(), [clearFirst] {
            if (clearFirst) CrashReporter::clear();
            return int(CrashReporter::reports().size());
        });
        const int n = co_await counting;
        if (*alive) self->showCount(n);
    };
    detach(task(this, m_alive, clearFirst));
}

void AboutSettingsTab::showCount(int count) {
    m_crashRow->setDetail(crashSentence(count));
    m_crashCount = count;
    m_show->setEnabled(count > 0);
    m_delete->setEnabled(count > 0);
    ++m_counts;
}

SettingRow* AboutSettingsTab::row(const QString& id) const { return findSettingRow(this, id); }
