#include "Main/Pages/Support/SupportView.h"

#include "Main/Brand.h"
#include "Main/Pages/Support/IdeasPane.h"
#include "Main/Pages/Support/MessagesPane.h"
#include "Main/Settings/SettingControls.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePaint.h"
#include "Platform/SystemSymbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cmath>

namespace {

// A tab's capsule: the brand gradient in white when selected, a quiet fill
// otherwise, the symbol before the label.
class TabButton : public ThemeButton {
public:
    TabButton(const QString& label, QString symbol, QWidget* parent) : ThemeButton(parent), m_symbol(std::move(symbol)) {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(Brand::uiFont(13, QFont::DemiBold));
        return {int(std::ceil(14 + fm.height() + 6 + fm.horizontalAdvance(text()) + 14)),
                int(std::ceil(8 + fm.height() + 8))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        applyPressScale(p);
        const bool dark = Brand::isDark();
        const QRectF r(rect());
        const bool on = isChecked();
        if (on) p.fillPath(ThemePaint::capsule(r), Brand::gradient(r));
        else p.fillPath(ThemePaint::capsule(r), Brand::withOpacity(Brand::primary(dark), 0.06));
        const QColor ink = on ? QColor(Qt::white) : Brand::primary(dark);
        const QFont font = Brand::uiFont(13, on ? QFont::DemiBold : QFont::Medium);
        const QFontMetricsF fm(font);
        const double side = fm.height() * 0.85;
        const double width = side + 6 + fm.horizontalAdvance(text());
        double x = r.center().x() - width / 2;
        p.drawImage(QRectF(x, r.center().y() - side / 2, side, side),
                    SystemSymbols::tinted(m_symbol, int(std::round(side)), ink, devicePixelRatioF()));
        x += side + 6;
        p.setFont(font);
        p.setPen(ink);
        p.drawText(QPointF(x, r.center().y() - fm.height() / 2 + fm.ascent()), text());
    }

private:
    QString m_symbol;
};

// The banner's plate: amber at 12%.
class Banner : public QWidget {
public:
    explicit Banner(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Brand::withOpacity(Brand::amber(), 0.12));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

} // namespace

SupportView::SupportView(SupportCenter& center, QWidget* parent) : QWidget(parent), m_center(center) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(36, 46, 36, 24);
    m_column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new ThemeText(QStringLiteral("Support"), Brand::uiFont(28, QFont::Black)), 0, Qt::AlignBottom);
    auto* subtitle = new ThemeText(QStringLiteral("Write to the people who make Framelux, or suggest what to build next"),
                                   Brand::uiFont(13), ThemeText::Tone::secondary);
    header->addWidget(subtitle, 1, Qt::AlignBottom);
    m_column->addLayout(header);
    m_column->addSpacing(18);

    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(8);
    const struct {
        Tab tab;
        const char* label;
        const char* symbol;
    } table[] = {{Tab::messages, "Message us", "bubble.left.and.bubble.right.fill"},
                 {Tab::ideas, "Feature ideas", "lightbulb.fill"}};
    for (const auto& t : table) {
        auto* button = new TabButton(QString::fromUtf8(t.label), QString::fromUtf8(t.symbol), this);
        connect(button, &QAbstractButton::clicked, this, [this, tab = t.tab] { setTab(tab); });
        tabs->addWidget(button);
        m_tabs << button;
    }
    tabs->addStretch(1);
    m_column->addLayout(tabs);
    m_column->addSpacing(16);

    m_banner = new Banner(this);
    auto* banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(10, 10, 10, 10);
    banner->setSpacing(8);
    auto* sign = new QLabel(m_banner);
    sign->setPixmap(QPixmap::fromImage(SystemSymbols::tinted(QStringLiteral("exclamationmark.triangle.fill"), 14,
                                                             Brand::amber(), devicePixelRatioF())));
    banner->addWidget(sign);
    m_bannerText = new ThemeText(QString(), Brand::uiFont(12)); // plain text: the service's words are never markup
    banner->addWidget(m_bannerText, 1);
    m_dismiss = new SoftButton(QStringLiteral("Dismiss"), m_banner);
    banner->addWidget(m_dismiss);
    connect(m_dismiss, &QAbstractButton::clicked, this, [this] { m_center.setError(std::nullopt); });
    m_column->addWidget(m_banner);
    m_column->addSpacing(12);
    connect(&m_center, &SupportCenter::errorChanged, this, [this] { followError(); });
    followError();

    setTab(Tab::messages);
}

void SupportView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    m_center.refreshMessages(true);
    m_center.refreshIdeas();
}

void SupportView::followError() {
    const std::optional<QString>& error = m_center.error();
    m_bannerText->setText(error.value_or(QString()));
    m_banner->setVisible(error.has_value());
}

void SupportView::setTab(Tab tab) {
    if (m_pane && tab == m_tab) return;
    m_tab = tab;
    for (int i = 0; i < m_tabs.size(); ++i) m_tabs[i]->setChecked(Tab(i) == tab);
    // The other pane goes with everything typed into it.
    delete m_pane;
    if (tab == Tab::ideas) m_pane = new IdeasPane(m_center, this);
    else m_pane = new MessagesPane(m_center, this);
    m_column->addWidget(m_pane, 1);
}

QAbstractButton* SupportView::tabButton(Tab tab) const { return m_tabs[int(tab)]; }
MessagesPane* SupportView::messagesPane() const { return dynamic_cast<MessagesPane*>(m_pane); }
IdeasPane* SupportView::ideasPane() const { return dynamic_cast<IdeasPane*>(m_pane); }

std::optional<QString> SupportView::bannerText() const {
    if (m_banner->isHidden()) return std::nullopt;
    return m_bannerText->text();
}
