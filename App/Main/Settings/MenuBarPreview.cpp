#include "Main/Settings/MenuBarPreview.h"

#include "Hotkeys/HotkeyBindings.h"
#include "Main/Brand.h"
#include "Main/Settings/Binding.h"
#include "Main/Settings/PillPicker.h"
#include "Main/ThemePaint.h"
#include "Platform/Defaults.h"
#include "Platform/PlatformWords.h"
#include "Platform/SystemSymbols.h"
#include "Settings/SettingEnums.h"
#include "StatusBar/MenuBarIconGlyph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using Mode = MenuBarPreviewRows::Mode;

constexpr double kPad = 14, kStripH = 26, kMenuW = 236, kRowH = 20, kSeparatorH = 9;
// The tray icon's plate, and the room of the tray: it and one neighbour.
constexpr double kItemW = 12 + 11.5, kTrayW = kItemW + 6 + 11.5 + 6;

double menuHeight(const std::vector<MockMenuRow>& rows) {
    double h = 10;
    for (const MockMenuRow& r : rows) h += r.separator ? kSeparatorH : kRowH;
    return h;
}

void softCircle(QPainter& p, QPointF centre, double radius, QColor color) {
    QRadialGradient g(centre, radius);
    g.setColorAt(0, color);
    color.setAlphaF(0);
    g.setColorAt(1, color);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
}

} // namespace

MenuBarPreview::MenuBarPreview(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(kPad), int(kPad), int(kPad), int(kPad));
    column->setSpacing(12);
    // The titles, and the mode picker below them (a row is too narrow for
    // both beside a 330-point preview).
    m_header = new QWidget;
    auto* header = new QVBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* title = new QLabel(QStringLiteral("Live preview"));
    title->setFont(Brand::uiFont(15, QFont::Bold));
    auto* subtitle = new QLabel(platformText(QStringLiteral("Exactly as it will look")));
    subtitle->setFont(Brand::uiFont(11.5));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    Binding<QString> mode;
    mode.get = [this] { return m_mode == Mode::idle ? QStringLiteral("idle") : QStringLiteral("recording"); };
    mode.set = [this](const QString& v) { setMode(v == QLatin1String("recording") ? Mode::recording : Mode::idle); };
    mode.observe = [this](QObject*, std::function<void()> refresh) { m_showMode = std::move(refresh); };
    auto* picker = new PillPicker<QString>(mode, {{"idle", "Idle"}, {"recording", "Recording"}}, true);
    picker->setFixedWidth(170);
    header->addWidget(picker, 0, Qt::AlignLeft);
    column->addWidget(m_header);
    column->addStretch(1); // the picture is painted here
    m_summary = new QLabel;
    m_summary->setFont(Brand::uiFont(11.5));
    m_summary->setWordWrap(true);
    column->addWidget(m_summary);
    connect(&Defaults::shared(), &Defaults::changed, this, [this] { refresh(); });
    connect(&HotkeyBindings::shared(), &HotkeyBindings::revisionChanged, this, [this] { refresh(); });
    refresh();
}

void MenuBarPreview::setMode(Mode mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    if (m_showMode) m_showMode();
    refresh();
}

QString MenuBarPreview::clickSummary() const { return MenuBarPreviewRows::clickSummary(); }

QString MenuBarPreview::summaryText() const { return m_summary->text(); }

bool MenuBarPreview::iconShown() const {
    return m_mode == Mode::recording || DefaultsBinding::boolean(QStringLiteral("menuBarShowIcon"), true).get();
}

void MenuBarPreview::refresh() {
    m_rows = MenuBarPreviewRows::rows(m_mode);
    // What the picture's menu says, for screen readers.
    QStringList titles;
    for (const MockMenuRow& r : m_rows)
        if (!r.separator) titles << r.title;
    setAccessibleName(QStringLiteral("Live preview"));
    setAccessibleDescription(titles.join(QStringLiteral(", ")));
    QString summary = MenuBarPreviewRows::clickSummary();
    if (DefaultsBinding::boolean(QStringLiteral("menuBarTimer"), true).get())
        summary += QStringLiteral(" While recording, the elapsed time is in the icon's tooltip.");
    m_summary->setText(summary);
    const bool dark = Brand::isDark();
    for (QLabel* l : findChildren<QLabel*>()) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, l == m_summary || l->font().pointSizeF() < 14 ? Brand::secondary(dark)
                                                                                          : Brand::primary(dark));
        l->setPalette(pal);
    }
    const double picture = kStripH + 8 + (iconShown() ? menuHeight(m_rows) : 110) + 14;
    setMinimumHeight(int(kPad * 2 + m_header->sizeHint().height() + 12 + picture + 12 +
                         m_summary->sizeHint().height()));
    update();
}

QRectF MenuBarPreview::trayRect() const {
    const QRectF pic = pictureRect();
    return QRectF(pic.right() - 12 - kTrayW, pic.top(), kTrayW, kStripH);
}

QRectF MenuBarPreview::pictureRect() const {
    const double top = m_header->geometry().bottom() + 13;
    const double bottom = m_summary->geometry().top() - 12;
    return QRectF(kPad, top, width() - 2 * kPad, std::max(0.0, bottom - top));
}

void MenuBarPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Brand::isDark();
    // The card.
    const QPainterPath card = ThemePaint::continuousRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18);
    p.fillPath(card, Brand::withOpacity(Brand::primary(dark), 0.04));
    QLinearGradient rim(0, 0, 0, height());
    rim.setColorAt(0, Brand::withOpacity(Qt::white, 0.22));
    rim.setColorAt(1, Brand::withOpacity(Qt::white, 0.04));
    p.setPen(QPen(QBrush(rim), 1));
    p.drawPath(card);

    // The wallpaper.
    const QRectF pic = pictureRect();
    const QPainterPath clip = ThemePaint::continuousRect(pic, 14);
    p.save();
    p.setClipPath(clip);
    p.fillRect(pic, Brand::linear({QColor::fromRgbF(0.06, 0.10, 0.30), Brand::blue(), Brand::violet()}, pic));
    softCircle(p, pic.center() + QPointF(-90, 120), 110 + 60, Brand::withOpacity(Brand::sky(), 0.5));
    softCircle(p, pic.center() + QPointF(110, -40), 80 + 50, Brand::withOpacity(Brand::mint(), 0.35));

    // The panel strip: a tray holds icons and nothing else. The elapsed time
    // of a recording is in the icon's tooltip, never beside it.
    const QRectF strip(pic.left(), pic.top(), pic.width(), kStripH);
    p.fillRect(strip, QColor::fromRgbF(0, 0, 0, 0.28));
    const QRectF tray = trayRect();
    // A neighbour in the tray, at its right end.
    p.drawImage(QRectF(tray.right() - 6 - 11.5, strip.center().y() - 5.75, 11.5, 11.5),
                SystemSymbols::tinted(QStringLiteral("speaker.wave.2.fill"), 12, Brand::withOpacity(Qt::white, 0.85),
                                      devicePixelRatioF()));
    QRectF item;
    if (iconShown()) {
        item = QRectF(tray.left(), strip.top() + (kStripH - 18) / 2, kItemW, 18);
        p.fillPath(ThemePaint::continuousRect(item, 5), Brand::withOpacity(Qt::white, 0.24));
        const QRectF glyph(item.left() + 6, item.center().y() - 5.75, 11.5, 11.5);
        if (m_mode == Mode::recording) {
            p.drawImage(glyph, SystemSymbols::tinted(QStringLiteral("record.circle"), 12, Qt::white, devicePixelRatioF()));
        } else {
            const auto icon = fromRaw<MenuBarIcon>(Defaults::shared().stringOr(QStringLiteral("menuBarIcon"), {}));
            MenuBarIconGlyph::draw(p, glyph, icon, Qt::white);
        }
    }

    // The menu hanging below the tray icon, or the note that it is hidden.
    const double top = strip.bottom() + 8;
    if (iconShown()) {
        const double menuW = std::max(kMenuW, pic.width() - 20);
        const double mx = std::clamp(item.right() - menuW, pic.left() + 10, pic.right() - 10 - menuW);
        const QRectF menu(mx, top, menuW, menuHeight(m_rows));
        const QPainterPath shape = ThemePaint::continuousRect(menu, 9);
        p.fillPath(shape.translated(0, 6), QColor::fromRgbF(0, 0, 0, 0.2));
        p.fillPath(shape, Brand::withOpacity(dark ? QColor(40, 40, 46) : QColor(246, 246, 248), 0.96));
        p.setPen(QPen(Brand::withOpacity(Qt::white, 0.18), 1));
        p.drawPath(shape);
        const QColor primary = Brand::primary(dark), secondary = Brand::secondary(dark);
        double y = menu.top() + 5;
        for (const MockMenuRow& r : m_rows) {
            if (r.separator) {
                p.fillRect(QRectF(menu.left() + 10, y + 4, menu.width() - 20, 1), Brand::withOpacity(primary, 0.12));
                y += kSeparatorH;
                continue;
            }
            const QRectF row(menu.left() + 8, y, menu.width() - 16, kRowH);
            double tx = row.left();
            if (r.symbol) {
                p.drawImage(QRectF(tx, row.center().y() - 5.5, 11, 11),
                            SystemSymbols::tinted(*r.symbol, 11, primary, devicePixelRatioF()));
                tx += 13 + 6;
            }
            const QFont font = Brand::uiFont(11.5);
            const QFontMetricsF metrics(font);
            double tr = row.right();
            if (r.submenu) {
                p.setPen(primary);
                p.setFont(Brand::uiFont(8.5, QFont::Bold));
                p.drawText(QRectF(tr - 8, row.top(), 8, kRowH), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("›"));
                tr -= 14;
            }
            if (r.shortcut) {
                p.setFont(font);
                p.setPen(secondary);
                p.drawText(QRectF(row.left(), row.top(), tr - row.left(), kRowH), Qt::AlignVCenter | Qt::AlignRight,
                           *r.shortcut);
                tr -= metrics.horizontalAdvance(*r.shortcut) + 8;
            }
            p.setFont(font);
            p.setPen(primary);
            p.drawText(QRectF(tx, row.top(), tr - tx, kRowH), Qt::AlignVCenter,
                       metrics.elidedText(r.title, Qt::ElideRight, tr - tx));
            y += kRowH;
        }
    } else {
        p.setFont(Brand::uiFont(11.5, QFont::Medium));
        const QString note = QStringLiteral("Icon hidden, shortcuts still work");
        const double w = QFontMetricsF(p.font()).horizontalAdvance(note) + 24 + 20;
        const QRectF capsule(pic.center().x() - w / 2, top + 40, w, 30);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.3));
        p.drawRoundedRect(capsule, 15, 15);
        p.drawImage(QRectF(capsule.left() + 12, capsule.center().y() - 6, 12, 12),
                    SystemSymbols::tinted(QStringLiteral("eye.slash.fill"), 12, Qt::white, devicePixelRatioF()));
        p.setPen(Qt::white);
        p.drawText(capsule.adjusted(32, 0, -12, 0), Qt::AlignVCenter, note);
    }
    p.restore();
    p.setPen(QPen(Brand::withOpacity(Qt::white, 0.14), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(clip);
}
