#include "Main/Settings/SettingsSearchViews.h"

#include "Main/Brand.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/SettingsSearch.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"
#include "Platform/Appearance.h"
#include "Platform/PlatformWords.h"
#include "Platform/SystemSymbols.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace {

void drawSymbol(QPainter& p, const QString& symbol, const QRectF& box, const QColor& color) {
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QImage img = SystemSymbols::tinted(symbol, std::max(1, int(std::round(box.height()))), color, dpr);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(box, img);
    p.restore();
}

// A small symbol that draws itself in a colour of the appearance.
class SymbolMark : public QWidget {
public:
    SymbolMark(QString symbol, double size, std::function<QColor()> color, QWidget* parent = nullptr)
        : QWidget(parent), m_symbol(std::move(symbol)), m_color(std::move(color)) {
        setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawSymbol(p, m_symbol, QRectF(rect()), m_color());
    }

private:
    QString m_symbol;
    std::function<QColor()> m_color;
};

// The clear button: a filled cross in the tertiary colour, no chrome.
class ClearButton : public ThemeButton {
public:
    explicit ClearButton(QWidget* parent = nullptr) : ThemeButton(parent) {
        setFixedSize(16, 16);
        setAccessibleName(QStringLiteral("Clear"));
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        applyPressScale(p);
        drawSymbol(p, QStringLiteral("xmark.circle.fill"), QRectF(rect()).adjusted(1, 1, -1, -1),
                   Brand::withOpacity(Brand::primary(Brand::isDark()), 0.3));
    }
};

} // namespace

// SettingsSearchField

SettingsSearchField::SettingsSearchField(QWidget* parent) : QWidget(parent) {
    setFixedWidth(260);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(7);
    row->addWidget(new SymbolMark(QStringLiteral("magnifyingglass"), 12,
                                  [] { return Brand::secondary(Brand::isDark()); }));
    m_field = new QLineEdit;
    m_field->setFrame(false);
    m_field->setFont(Brand::uiFont(13));
    m_field->setPlaceholderText(QStringLiteral("Search settings"));
    m_field->setAccessibleName(QStringLiteral("Search settings"));
    m_field->setAttribute(Qt::WA_TranslucentBackground);
    auto tone = [this] {
        QPalette pal = m_field->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, Brand::primary(Brand::isDark()));
        pal.setColor(QPalette::PlaceholderText, Brand::secondary(Brand::isDark()));
        m_field->setPalette(pal);
        update();
    };
    tone();
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, tone);
    row->addWidget(m_field, 1);
    m_keyCap = new KeyCap(platformText(QStringLiteral("\u2318F")));
    m_clear = new ClearButton;
    row->addWidget(m_keyCap);
    row->addWidget(m_clear);
    m_ticker = new FrameTicker(this, [this] { return m_focus.isMoving(); }, [this] { update(); });

    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& t) {
        refreshEnd();
        emit textChanged(t);
    });
    connect(m_field, &QLineEdit::returnPressed, this, &SettingsSearchField::submitted);
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_field->clear(); });
    refreshEnd();
}

QSize SettingsSearchField::sizeHint() const {
    return QSize(260, 8 + std::max(int(std::ceil(QFontMetricsF(m_field->font()).height())) + 4,
                                   m_keyCap->sizeHint().height()) + 8);
}

QString SettingsSearchField::text() const { return m_field->text(); }

void SettingsSearchField::setText(const QString& text) {
    if (text != m_field->text()) m_field->setText(text);
}

void SettingsSearchField::refreshEnd() {
    const bool empty = m_field->text().isEmpty();
    m_keyCap->setVisible(empty);
    m_clear->setVisible(!empty);
}

bool SettingsSearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            m_field->clear();
            return true;
        }
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            m_focus.setTarget(event->type() == QEvent::FocusIn ? 1 : 0);
            m_ticker->restart();
            update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsSearchField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    p.fillPath(ThemePaint::capsule(r), GlassCard::materialColor(Brand::isDark()));
    const double f = m_focus.value();
    const double width = 1 + 0.5 * f;
    const QColor rest = QColor::fromRgbF(1, 1, 1, 0.14f);
    const QColor focused = Brand::withOpacity(Brand::sky(), 0.75);
    const QColor line = QColor::fromRgbF(float(rest.redF() + (focused.redF() - rest.redF()) * f),
                                         float(rest.greenF() + (focused.greenF() - rest.greenF()) * f),
                                         float(rest.blueF() + (focused.blueF() - rest.blueF()) * f),
                                         float(rest.alphaF() + (focused.alphaF() - rest.alphaF()) * f));
    p.setPen(QPen(line, width));
    p.drawPath(ThemePaint::capsule(r.adjusted(width / 2, width / 2, -width / 2, -width / 2)));
}

// SettingsSearchResults

namespace {

// One result: the tab's icon, the title and one line of detail, the tab's
// name as a pill and an arrow that turns sky blue and moves on hover.
class SearchResultRow : public ThemeButton {
    Q_OBJECT // found among its siblings by findChildren
public:
    explicit SearchResultRow(QWidget* parent = nullptr) : ThemeButton(parent) {
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::NoFocus);
        m_hoverTicker = new FrameTicker(this, [this] { return m_hover.isMoving(); }, [this] { update(); });
    }
    QSize sizeHint() const override { return QSize(400, 9 + 32 + 9); }
    const SettingInfo& info() const { return m_info; }
    // The row shows another result: it repaints only when that differs.
    void setInfo(const SettingInfo& info) {
        if (info == m_info) return;
        m_info = info;
        setAccessibleName(m_info.title);
        update();
    }

protected:
    void enterEvent(QEnterEvent* e) override {
        ThemeButton::enterEvent(e);
        m_hover.setTarget(1);
        m_hoverTicker->restart();
    }
    void leaveEvent(QEvent* e) override {
        ThemeButton::leaveEvent(e);
        m_hover.setTarget(0);
        m_hoverTicker->restart();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        applyPressScale(p);
        const bool dark = Brand::isDark();
        const QColor ink = Brand::primary(dark), quiet = Brand::secondary(dark);
        const double h = m_hover.value();
        const QRectF plate = QRectF(rect()).adjusted(6, 0, -6, 0);
        if (h > 0) p.fillPath(ThemePaint::continuousRect(plate, 12), Brand::withOpacity(ink, 0.06 * h));
        const QRectF inner = plate.adjusted(14, 9, -14, -9);
        // Icon.
        const QRectF tile(inner.left(), inner.center().y() - 14, 28, 28);
        GradientIcon::paintTile(p, tile, SettingsTabs::symbol(m_info.tab), SettingsTabs::colors(m_info.tab), 13);
        // Arrow, then the tab pill, from the right.
        const QRectF arrow(inner.right() - 11 + 2 * h, inner.center().y() - 5.5, 11, 11);
        const QColor off = Brand::withOpacity(quiet, 0.6), on = Brand::sky();
        drawSymbol(p, QStringLiteral("arrow.right"), arrow, h > 0.5 ? on : off);
        const QFont pillFont = Brand::uiFont(10.5, QFont::DemiBold);
        const QFontMetricsF pf(pillFont);
        const QString tab = SettingsTabs::title(m_info.tab);
        const double pw = pf.horizontalAdvance(tab) + 16, ph = pf.height() + 6;
        const QRectF pill(inner.right() - 11 - 12 - pw, inner.center().y() - ph / 2, pw, ph);
        p.fillPath(ThemePaint::capsule(pill), Brand::withOpacity(ink, 0.07));
        p.setFont(pillFont);
        p.setPen(quiet);
        p.drawText(pill, Qt::AlignCenter, tab);
        // Title and detail.
        const double left = tile.right() + 12, right = pill.left() - 12;
        const QFont titleFont = Brand::uiFont(13, QFont::DemiBold), detailFont = Brand::uiFont(11.5);
        const QFontMetricsF tf(titleFont), df(detailFont);
        const double textHeight = tf.height() + (m_info.detail.isEmpty() ? 0 : 2 + df.height());
        double y = inner.center().y() - textHeight / 2;
        p.setFont(titleFont);
        p.setPen(ink);
        p.drawText(QPointF(left, y + tf.ascent()), tf.elidedText(m_info.title, Qt::ElideRight, right - left));
        if (!m_info.detail.isEmpty()) {
            y += tf.height() + 2;
            p.setFont(detailFont);
            p.setPen(quiet);
            p.drawText(QPointF(left, y + df.ascent()), df.elidedText(m_info.detail, Qt::ElideRight, right - left));
        }
    }

private:
    SettingInfo m_info;
    EasedValue m_hover{Easing::easeOut, 0.15};
    FrameTicker* m_hoverTicker;
};

// The list's glass plate.
class ResultList : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        GlassCard::paintPlate(p, QRectF(rect()), 18, QColor::fromRgbF(1, 1, 1, 0.12f));
    }
};

} // namespace

SettingsSearchResults::SettingsSearchResults(const QString& query, std::function<void(const SettingInfo&)> open,
                                             QWidget* parent)
    : QWidget(parent), m_open(std::move(open)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The empty state.
    m_empty = new QWidget;
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 50, 0, 50);
    empty->setSpacing(10);
    auto* mark = new SymbolMark(QStringLiteral("magnifyingglass"), 30, [] { return Brand::sky(); });
    empty->addWidget(mark, 0, Qt::AlignHCenter);
    m_emptyLine = new ThemeText(QString(), Brand::uiFont(15, QFont::DemiBold));
    m_emptyLine->setAlignment(Qt::AlignHCenter);
    empty->addWidget(m_emptyLine);
    auto* hint = new ThemeText(QStringLiteral("Try \u201Cshortcut\u201D, \u201CGIF\u201D, \u201Cfolder\u201D, "
                                              "\u201Cicon\u201D or \u201Cmicrophone\u201D."),
                               Brand::uiFont(12), ThemeText::Tone::secondary);
    hint->setAlignment(Qt::AlignHCenter);
    empty->addWidget(hint);
    column->addWidget(m_empty);

    // The count line over the list.
    m_count = new ThemeText(QString(), Brand::uiFont(12, QFont::Medium), ThemeText::Tone::secondary);
    m_count->setContentsMargins(4, 0, 0, 0);
    column->addWidget(m_count);
    m_list = new ResultList;
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 6, 0, 6);
    m_rows->setSpacing(0);
    column->addWidget(m_list);
    column->addStretch(1);
    setQuery(query);
}

void SettingsSearchResults::setQuery(const QString& query) {
    m_results = SettingsSearch::results(query);
    const bool none = m_results.empty();
    // Rows are kept and given the new results in place: a key typed changes
    // the texts of the rows it keeps, adds or hides the difference, and the
    // list is not built again.
    while (m_rowViews.size() < m_results.size()) {
        auto* row = new SearchResultRow;
        connect(row, &QAbstractButton::clicked, this, [this, row] { m_open(row->info()); });
        m_rows->addWidget(row);
        m_rowViews.push_back(row);
    }
    for (std::size_t i = 0; i < m_rowViews.size(); ++i) {
        auto* row = static_cast<SearchResultRow*>(m_rowViews[i]);
        if (i < m_results.size()) row->setInfo(m_results[i]);
        row->setHidden(i >= m_results.size());
    }
    if (none) m_emptyLine->setText(QStringLiteral("No settings match \u201C") + query + QStringLiteral("\u201D"));
    else m_count->setText(SettingsSearch::countLine(qsizetype(m_results.size())));
    m_empty->setHidden(!none);
    m_count->setHidden(none);
    m_list->setHidden(none);
}

QList<QAbstractButton*> SettingsSearchResults::rows() const {
    QList<QAbstractButton*> out;
    for (std::size_t i = 0; i < m_results.size(); ++i) out << m_rowViews[i];
    return out;
}

#include "SettingsSearchViews.moc"
