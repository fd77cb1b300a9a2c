#include "Main/Settings/SettingsView.h"

#include "AppInfo.h"
#include "Main/Brand.h"
#include "Main/Settings/CaptureTab.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/SettingsSearch.h"
#include "Main/Settings/SettingsSearchViews.h"
#include "Main/Settings/SettingsTabBar.h"
#include "Main/Settings/GeneralTab.h"
#include "Main/Settings/MenuBarTab.h"
#include "Main/Settings/RowLookup.h"
#include "Main/Settings/ShortcutsTab.h"
#include "Main/Settings/AboutTab.h"
#include "Main/Settings/AutomationTab.h"
#include "Main/Settings/RecordingTab.h"
#include "Main/ThemePaint.h"
#include "Platform/Appearance.h"
#include "Platform/Defaults.h"
#include "Shell/Toast.h"

#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace SettingsTabPages {

namespace {

struct Page {
    SettingsTab tab;
    Factory create;
};

QWidget* general() { return new GeneralSettingsTab; }
QWidget* menuBar() { return new MenuBarSettingsTab; }
QWidget* shortcuts() { return new ShortcutsSettingsTab; }
QWidget* capture() { return new CaptureSettingsTab; }
QWidget* recording() { return new RecordingSettingsTab; }
QWidget* automation() { return new AutomationSettingsTab; }
QWidget* about() { return new AboutSettingsTab; }

// Each tab's view, made afresh every time the tab is shown.
constexpr Page kPages[] = {
    {SettingsTab::general, &general},       {SettingsTab::menuBar, &menuBar},
    {SettingsTab::shortcuts, &shortcuts},   {SettingsTab::capture, &capture},
    {SettingsTab::recording, &recording},   {SettingsTab::automation, &automation},
    {SettingsTab::about, &about},
};

} // namespace

Factory factory(SettingsTab tab) {
    for (const Page& p : kPages)
        if (p.tab == tab) return p.create;
    return &general;
}

} // namespace SettingsTabPages

namespace {

// Draws its widget moved down by `drop` points at an opacity: the content
// rising into place and fading in.
class RiseEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;
    void set(double opacity, double drop) {
        m_opacity = opacity;
        m_drop = drop;
        update();
    }

protected:
    QRectF boundingRectFor(const QRectF& r) const override { return r.adjusted(0, 0, 0, 8); }
    void draw(QPainter* painter) override {
        // In the window's own pixels the picture is cut to the window: a
        // long tab's rows below it are not drawn on every frame of the rise.
        const double drop = m_drop * painter->deviceTransform().m22();
        QPoint offset;
        const QPixmap pm = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
        if (pm.isNull()) return;
        painter->save();
        painter->setWorldTransform(QTransform());
        painter->setOpacity(m_opacity);
        painter->drawPixmap(QPointF(offset) + QPointF(0, drop), pm);
        painter->restore();
    }

private:
    double m_opacity = 1;
    double m_drop = 0;
};

// The page's title over its subtitle.
QWidget* titleBlock() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* title = new ThemeText(QStringLiteral("Settings"), Brand::uiFont(28, QFont::Black));
    auto* subtitle = new ThemeText(QStringLiteral("Make ") + AppInfo::name +
                                       QStringLiteral(" yours. Changes apply instantly."),
                                   Brand::uiFont(13), ThemeText::Tone::secondary);
    for (ThemeText* line : {title, subtitle}) {
        line->setWordWrap(false);
        column->addWidget(line);
    }
    return box;
}

bool isBlank(const QString& query) {
    for (QChar c : query)
        if (c != u' ' && c != u'\t') return false;
    return true;
}

} // namespace

SettingsView::SettingsView(MainNavigation& navigation, QWidget* parent)
    : QWidget(parent), m_navigation(navigation) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_ticker = new FrameTicker(this, [this] { return isAnimating(); }, [this] { frame(); });

    // Header: title, space, search field.
    m_header = new QWidget(this);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(14);
    header->addWidget(titleBlock(), 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_search = new SettingsSearchField;
    header->addWidget(m_search, 0, Qt::AlignVCenter);

    // Tab bar.
    m_bar = new SettingsTabBar([this] { return m_navigation.settingsTab(); },
                               [this](SettingsTab t) { chooseTab(t); }, this);

    // The scrolling area, whose top 16 points fade in.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto styleBar = [bar = m_scroll->verticalScrollBar()] {
        bar->setStyleSheet(ThemePaint::scrollBarSheet(Brand::isDark(), Qt::transparent));
    };
    styleBar();
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, m_scroll, styleBar);
    auto* fade = new QGraphicsOpacityEffect(m_scroll->viewport());
    QLinearGradient mask(0, 0, 0, 16);
    mask.setColorAt(0, Qt::transparent);
    mask.setColorAt(1, Qt::black);
    fade->setOpacityMask(QBrush(mask));
    m_scroll->viewport()->setGraphicsEffect(fade);
    // The fade draws the whole list off screen on every frame of the backdrop
    // behind it: it is on only while rows are scrolled under the top edge.
    const auto fadeWhenScrolled = [fade](int value) { fade->setEnabled(value > 0); };
    fadeWhenScrolled(0);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, fade, fadeWhenScrolled);
    m_scrolled = new QWidget;
    m_scrolled->setAutoFillBackground(false);
    m_column = new QVBoxLayout(m_scrolled);
    m_column->setSpacing(0);
    // The content is centred by stretches, not by an alignment: a line gives
    // it exactly its width when asking how tall its wrapped texts make it,
    // where an aligned item would be asked at the whole column's width and
    // come out too short.
    m_line = new QHBoxLayout;
    m_line->setSpacing(0);
    m_line->addStretch(1);
    m_line->addStretch(1);
    m_column->addLayout(m_line);
    m_column->addStretch(1);
    m_scroll->setWidget(m_scrolled);

    // Ctrl+F anywhere in the window.
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        m_search->field()->setFocus(Qt::ShortcutFocusReason);
        m_search->field()->selectAll();
    });

    connect(m_search, &SettingsSearchField::textChanged, this, [this] { rebuildContent(false); });
    connect(m_search, &SettingsSearchField::submitted, this, [this] {
        const auto found = SettingsSearch::results(query());
        if (!found.empty()) open(found.front());
    });
    connect(&m_navigation, &MainNavigation::settingsTabChanged, this, [this] {
        m_bar->refresh();
        if (!m_navigation.settingsHighlight()) m_scroll->verticalScrollBar()->setValue(0);
        if (!isSearching()) rebuildContent(true);
    });
    connect(&m_navigation, &MainNavigation::settingsHighlightChanged, this,
            [this] { reveal(m_navigation.settingsHighlight()); });
    // A change made here that the settings file could not take holds only
    // until the app quits: the user is told, as for any save that failed.
    connect(&Defaults::shared(), &Defaults::notStored, this, [this](const QString& why) {
        if (isVisible()) Toast::show(QStringLiteral("Could not save settings: ") + why, Toast::kSeconds);
    });

    rebuildContent(false);
    relayout();
}

int SettingsView::contentWidth(int pageWidth) { return std::clamp(pageWidth - 64, 560, 900); }

QString SettingsView::query() const { return m_search->text(); }

void SettingsView::setQuery(const QString& query) { m_search->setText(query); }

bool SettingsView::isSearching() const { return !isBlank(query()); }

void SettingsView::open(const SettingInfo& info) {
    qInfo("Framelux: settings opens %s on %s", qPrintable(info.id), qPrintable(toRaw(info.tab)));
    setQuery(QString());
    m_search->field()->clearFocus();
    m_navigation.setSettingsTab(info.tab);
    m_navigation.setSettingsHighlight(info.id);
}

void SettingsView::chooseTab(SettingsTab tab) {
    setQuery(QString());
    m_navigation.setSettingsTab(tab);
}

SettingRow* SettingsView::row(const QString& id) const { return findSettingRow(m_content, id); }

bool SettingsView::isAnimating() const { return m_rise.isMoving() || m_resultsFade.isMoving() || m_scrolling; }

void SettingsView::rebuildContent(bool tabChanged) {
    const bool searching = isSearching();
    const bool modeChanged = searching != m_showingResults || !m_content;
    m_bar->setDimmed(searching);
    if (!modeChanged && !searching && !tabChanged) return; // spaces typed or removed: the tab stays
    if (!modeChanged && searching && !tabChanged) {
        // Another query: the results shown take it in place.
        if (auto* results = dynamic_cast<SettingsSearchResults*>(m_content.data())) {
            results->setQuery(query());
            return;
        }
    }
    const bool animate = isVisible() && m_content;
    m_showingResults = searching;
    // The old content goes; the new one is built in its place.
    delete m_content;
    if (searching)
        m_content = new SettingsSearchResults(query(), [this](const SettingInfo& info) {
            // Opening destroys the results, the row among them: after this event.
            QTimer::singleShot(0, this, [this, info] { open(info); });
        });
    else
        m_content = SettingsTabPages::factory(m_navigation.settingsTab())();
    m_content->setFixedWidth(contentWidth(width()));
    m_line->insertWidget(1, m_content); // the old content's place went with it
    m_fadeIn = nullptr;
    auto* effect = new RiseEffect(m_content);
    m_content->setGraphicsEffect(effect);
    if (!animate) {
        m_rise.jumpTo(1);
        m_resultsFade.jumpTo(1);
    } else if (modeChanged) {
        m_rise.jumpTo(1);
        m_resultsFade.jumpTo(0);
        m_resultsFade.setTarget(1);
    } else if (tabChanged) {
        m_resultsFade.jumpTo(1);
        m_rise.jumpTo(0);
        m_rise.setTarget(1);
    }
    frame();
    m_ticker->restart();
}

void SettingsView::frame() {
    if (m_content)
        if (auto* effect = dynamic_cast<RiseEffect*>(m_content->graphicsEffect())) {
            const double rise = std::clamp(m_rise.value(), 0.0, 1.2);
            const double opacity = std::clamp(std::min(m_rise.value(), 1.0) * m_resultsFade.value(), 0.0, 1.0);
            if (!m_rise.isMoving() && !m_resultsFade.isMoving()) {
                m_content->setGraphicsEffect(nullptr); // at rest the content paints directly
            } else {
                effect->set(opacity, 8 * (1 - rise));
            }
        }
    if (m_scrolling) {
        // Rows laid out late (or a scroll range that grows with them) move
        // the row: the scroll follows it.
        if (const std::optional<int> target = scrollTarget(m_scrollRow); target && *target != m_scrollTo.target())
            m_scrollTo.setTarget(*target);
        QScrollBar* bar = m_scroll->verticalScrollBar();
        bar->setValue(int(std::lround(m_scrollTo.value())));
        m_scrolling = m_scrollTo.isMoving();
    }
}

void SettingsView::reveal(const std::optional<QString>& id) {
    if (!id) return;
    const QString which = *id;
    // The scroll belongs to this page: nothing happens once it is gone.
    QTimer::singleShot(200, this, [this, which] { scrollToRow(which); });
    // The clear belongs to the navigation: it runs also while another page shows.
    MainNavigation* navigation = &m_navigation;
    QTimer::singleShot(2400, navigation, [navigation, which] {
        if (navigation->settingsHighlight() == which) navigation->setSettingsHighlight(std::nullopt);
    });
}

std::optional<int> SettingsView::scrollTarget(const QString& id) {
    QWidget* r = row(id);
    // A line that stands for a setting without being its row (the first link).
    if (!r && m_content) r = m_content->findChild<QWidget*>(id);
    if (!r) return std::nullopt;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int centre = r->mapTo(m_scrolled, QPoint(0, r->height() / 2)).y();
    return std::clamp(centre - m_scroll->viewport()->height() / 2, bar->minimum(), bar->maximum());
}

void SettingsView::scrollToRow(const QString& id) {
    const std::optional<int> target = scrollTarget(id);
    if (!target) return;
    m_scrollRow = id;
    m_scrollTo.jumpTo(m_scroll->verticalScrollBar()->value());
    m_scrollTo.setTarget(*target);
    m_scrolling = true;
    m_ticker->restart();
}

void SettingsView::relayout() {
    const int cw = contentWidth(width());
    const int left = (width() - cw) / 2;
    const int headerHeight = std::max(m_header->sizeHint().height(), m_search->sizeHint().height());
    m_header->setGeometry(left, 34, cw, headerHeight);
    const int barTop = 34 + headerHeight + 16;
    m_bar->setGeometry(left, barTop, cw, m_bar->sizeHint().height());
    const int scrollTop = m_bar->geometry().bottom() + 1 + 4;
    m_scroll->setGeometry(0, scrollTop, width(), std::max(0, height() - scrollTop));
    m_column->setContentsMargins(0, 18, 0, 40);
    if (m_content) m_content->setFixedWidth(cw);
    const bool wide = cw >= 780;
    if (wide != m_wide) {
        m_wide = wide;
        emit settingsWideChanged(wide);
    }
}

void SettingsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) reveal(m_navigation.settingsHighlight());
}
