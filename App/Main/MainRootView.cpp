#include "Main/MainRootView.h"

#include "Main/AuroraBackdrop.h"
#include "Main/Brand.h"
#include "Main/MainPages.h"
#include "Main/Sidebar.h"

#include <QBackingStore>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <memory>
#include <qpa/qplatformbackingstore.h>

namespace {
// The pause after showing before the next page is built in advance.
constexpr int kWarmDelayMs = 150;
} // namespace

// The pictures of the switch, drawn over the live page: the backdrop, the
// old page fading out and the new one sliding up as it fades in. It is
// opaque, so nothing under it is painted while it shows.
class PageStage::Switch : public QWidget {
public:
    explicit Switch(PageStage* stage) : QWidget(stage), m_stage(stage) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    void start(QPixmap from, QPixmap to) {
        m_from = std::move(from);
        m_to = std::move(to);
        setGeometry(m_stage->rect());
        raise();
        show();
    }
    void finish() {
        hide();
        m_from = m_to = QPixmap();
    }
    // Where the switch stands: 0 old page, 1 new page in place.
    double progress = 0;
    bool painted = false; // a frame of this switch is drawn
    double intensity = 1;

protected:
    void paintEvent(QPaintEvent*) override {
        painted = true;
        QPainter p(this);
        const AuroraBackdrop* b = m_stage->backdrop();
        m_renderer.paint(p, QRectF(rect()), Brand::isDark(), intensity, b->animationTime());
        const double t = std::clamp(progress, 0.0, 1.0);
        if (!m_from.isNull() && t < 1) {
            p.setOpacity(1 - t);
            p.drawPixmap(0, 0, m_from);
        }
        if (!m_to.isNull()) {
            p.setOpacity(t);
            p.drawPixmap(QPointF(0, 10 * (1 - progress)), m_to);
        }
    }

private:
    PageStage* m_stage;
    AuroraBackdrop::Renderer m_renderer;
    QPixmap m_from, m_to;
};

PageStage::PageStage(MainNavigation& navigation, QWidget* parent)
    : QWidget(parent), m_navigation(navigation), m_section(navigation.section()) {
    m_backdrop = new AuroraBackdrop(intensityFor(m_section), this);
    m_intensity.jumpTo(intensityFor(m_section));
    m_page = MainPages::create(m_section, this);
    qInfo("Framelux: main window shows %s", qPrintable(toRaw(m_section)));
    m_switch = new Switch(this);
    m_ticker = new FrameTicker(this, [this] { return isSwitching(); }, [this] { frame(); });
    connect(&m_navigation, &MainNavigation::sectionChanged, this, [this](MainSection s) { showSection(s); });
    for (MainSection s : allCases<MainSection>())
        if (s != m_section) m_unwarmed.push_back(s);
    m_warmTimer.setSingleShot(true);
    connect(&m_warmTimer, &QTimer::timeout, this, [this] { warmNextPage(); });
}

PageStage::~PageStage() = default;

double PageStage::intensityFor(MainSection section) {
    switch (section) {
    case MainSection::library: return 0.45;
    case MainSection::settings: return 0.7;
    default: return 1.0;
    }
}

bool PageStage::isSwitching() const { return m_progress.isMoving() || m_intensity.isMoving(); }

void PageStage::showSection(MainSection section) {
    if (section == m_section && m_page) return;
    m_section = section;
    std::erase(m_unwarmed, section);
    const bool animate = isVisible() && m_page;
    // A picture of the old page as it shows now (or of the switch under way).
    QPixmap from;
    if (animate) from = shownPicture();
    // The old page goes; the new one is built and laid out in place.
    // During a switch the old page stays, covered by the opaque switch,
    // until the switch's first frame is on screen: destroying a page is a
    // good part of a switch's cost, and the first frame need not wait for it.
    delete m_retired;
    if (animate) m_retired = m_page.data();
    else delete m_page;
    m_page = MainPages::create(section, this);
    qInfo("Framelux: main window shows %s", qPrintable(toRaw(section)));
    m_page->setGeometry(rect());
    m_page->show();
    m_switch->raise();
    if (!animate) {
        m_intensity.jumpTo(intensityFor(section));
        m_backdrop->setIntensity(intensityFor(section));
        return;
    }
    // One picture of the new page; the switch moves pictures only.
    QPixmap to = m_page->grab();
    m_progress.jumpTo(0);
    m_progress.setTarget(1);
    m_intensity.setTarget(intensityFor(section));
    m_switch->start(std::move(from), std::move(to));
    m_switch->painted = false;
    frame();
    m_ticker->restart();
}

// What the stage shows on screen now, copied from the window's backing
// store: the last painted frame, backdrop and page (or the switch under
// way) together, without drawing any of it again. Where the platform keeps
// no image of its own, it is drawn once more.
QPixmap PageStage::shownPicture() {
    if (QBackingStore* store = window()->backingStore(); store && store->handle()) {
        const QImage shown = store->handle()->toImage();
        const qreal dpr = devicePixelRatioF();
        const QRect area(mapTo(window(), QPoint()) * dpr, size() * dpr);
        if (!shown.isNull() && shown.rect().contains(area)) {
            QImage part = shown.copy(area);
            part.setDevicePixelRatio(dpr);
            return QPixmap::fromImage(std::move(part));
        }
    }
    return m_switch->isVisible() ? m_switch->grab() : m_page->grab();
}

void PageStage::frame() {
    if (m_retired && (m_switch->painted || !isSwitching())) delete m_retired;
    const double intensity = m_intensity.value();
    m_backdrop->setIntensity(intensity);
    if (!isSwitching()) {
        m_switch->finish();
        return;
    }
    m_switch->progress = m_progress.value();
    m_switch->intensity = intensity;
    m_switch->update();
}

// The first build and paint of a page in a process reads fonts, glyphs and
// icons for the first time, which can take ten times as long as a later
// visit. Once the window shows, each page not yet shown is built and drawn
// once off screen, one per turn of the event loop and never during a
// switch, so a first visit costs what later ones do.
void PageStage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_unwarmed.empty() && !m_warmTimer.isActive()) m_warmTimer.start(kWarmDelayMs);
}

void PageStage::warmNextPage() {
    if (m_unwarmed.empty() || !isVisible()) return;
    if (isSwitching()) {
        m_warmTimer.start(kWarmDelayMs);
        return;
    }
    const MainSection section = m_unwarmed.back();
    m_unwarmed.pop_back();
    if (section != m_section) {
        std::unique_ptr<QWidget> page(MainPages::create(section, this));
        page->setGeometry(rect());
        page->grab();
    }
    if (!m_unwarmed.empty()) m_warmTimer.start(0);
}

void PageStage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QRect r(QPoint(), event->size());
    m_backdrop->setGeometry(r);
    if (m_page) m_page->setGeometry(r);
    if (m_switch && m_switch->isVisible()) m_switch->setGeometry(r);
}

MainRootView::MainRootView(MainNavigation& navigation, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new Sidebar(navigation);
    m_stage = new PageStage(navigation);
    row->addWidget(m_sidebar);
    row->addWidget(m_stage, 1);
}
