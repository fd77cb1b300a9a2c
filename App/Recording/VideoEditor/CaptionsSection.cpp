#include "Recording/VideoEditor/CaptionsSection.h"

#include "Editor/SegmentedControl.h"
#include "Editor/SidebarWidgets.h"
#include "Main/Brand.h"
#include "Main/ThemePaint.h"
#include "Platform/PlatformWords.h"
#include "Platform/SystemSymbols.h"
#include "Platform/Task.h"
#include "Recording/VideoEditorModel.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <cmath>
#include <unicode/uloc.h>

namespace {

constexpr int kRowSpacing = 8;
constexpr double kSymbolGap = 6;
// Disabled buttons are drawn at this opacity ("Listening…" stays legible).
constexpr double kCaptionsDimmed = 0.6;

QHBoxLayout* rowLayout(QWidget* row, int spacing) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The language picker: a plain pop-up menu whose name, when the picker is
// narrower than it, ends in an ellipsis instead of being cut off.
class LanguagePicker final : public QComboBox {
protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        p.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width());
        p.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

const QStringList& positionLabels() {
    static const QStringList labels{QStringLiteral("Bottom"), QStringLiteral("Top")};
    return labels;
}
const QStringList& lookLabels() {
    static const QStringList labels{QStringLiteral("Box"), QStringLiteral("Outline")};
    return labels;
}

} // namespace

// CaptionSwatch

CaptionSwatch::CaptionSwatch(CaptionColor color, QWidget* parent) : ThemeButton(parent), m_color(color) {
    setFixedSize(kSide, kSide);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(label(color));
    setAccessibleName(label(color));
}

QString CaptionSwatch::label(CaptionColor color) {
    return color == CaptionColor::white ? QStringLiteral("White") : QStringLiteral("Yellow");
}

QColor CaptionSwatch::fill(CaptionColor color) {
    return color == CaptionColor::white ? QColor::fromRgbF(1, 1, 1) : QColor::fromRgbF(1, 0.86f, 0.2f);
}

void CaptionSwatch::setChosen(bool chosen) {
    if (chosen == m_chosen) return;
    m_chosen = chosen;
    update();
}

void CaptionSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    applyPressScale(p);
    p.setOpacity(1.0 - 0.15 * pressAmount());
    const QRectF circle(0, 0, kSide, kSide);
    QPainterPath disc;
    disc.addEllipse(circle);
    p.fillPath(disc, fill(m_color));
    const double width = m_chosen ? 2.5 : 1.0;
    const QColor ring = m_chosen ? Brand::sky() : Brand::withOpacity(Brand::primary(Brand::isDark()), 0.25);
    p.setPen(QPen(ring, width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    if (hasFocus()) {
        p.setPen(QPen(Brand::withOpacity(Brand::sky(), 0.6), 1));
        p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

// CaptionEditButton

namespace {
QFont countFont() { return Brand::uiFont(11); }
} // namespace

CaptionEditButton::CaptionEditButton(QWidget* parent)
    : GlowButton(QString(), {Brand::coral(), Brand::violet()}, parent), m_title(QStringLiteral("Edit Captions\u2026")) {
    setAccessibleName(m_title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CaptionEditButton::setCount(const QString& count) {
    if (count == m_count) return;
    m_count = count;
    setAccessibleDescription(count);
    updateGeometry();
    update();
}

double CaptionEditButton::leadingWidth() const {
    const QFontMetricsF fm(font());
    return fm.height() * 0.9 + kSymbolGap + fm.horizontalAdvance(m_title);
}

QSize CaptionEditButton::sizeHint() const {
    const QSize base = GlowButton::sizeHint();
    const double label = leadingWidth() + 12 + QFontMetricsF(countFont()).horizontalAdvance(m_count);
    return {base.width() + int(std::ceil(label)), base.height()};
}

QSize CaptionEditButton::minimumSizeHint() const { return sizeHint(); }

void CaptionEditButton::paintEvent(QPaintEvent* event) {
    GlowButton::paintEvent(event); // the capsule and its glow
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    applyPressScale(p);
    const QRectF r = capsuleRect().adjusted(16, 0, -16, 0);
    const QFontMetricsF fm(font());
    const double side = fm.height() * 0.9;
    const QImage mark = SystemSymbols::tinted(QStringLiteral("text.cursor"), int(std::round(side)), Qt::white,
                                              devicePixelRatioF());
    p.drawImage(QRectF(r.left(), r.center().y() - side / 2, side, side), mark);
    p.setFont(font());
    p.setPen(Qt::white);
    p.drawText(QPointF(r.left() + side + kSymbolGap, r.center().y() - fm.height() / 2 + fm.ascent()), m_title);
    const QFontMetricsF small(countFont());
    p.setFont(countFont());
    p.setPen(QColor::fromRgbF(1, 1, 1, 0.8f));
    p.drawText(
        QPointF(r.right() - small.horizontalAdvance(m_count), r.center().y() - small.height() / 2 + small.ascent()),
        m_count);
}

// CaptionsSection

QString CaptionsSection::languageName(const QString& identifier, const QString& uiLocale) {
    if (identifier.isEmpty()) return identifier;
    const QByteArray id = QString(identifier).replace(u'-', u'_').toUtf8();
    const QByteArray ui = uiLocale.toUtf8();
    // ICU writes the code itself where it knows no name for the language.
    char code[ULOC_LANG_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLanguage(id.constData(), code, sizeof code, &status);
    if (U_FAILURE(status) || code[0] == 0) return identifier;
    UChar language[128];
    status = U_ZERO_ERROR;
    const int32_t languageLength = uloc_getDisplayLanguage(id.constData(), ui.constData(), language, 128, &status);
    if (U_FAILURE(status) || languageLength <= 0 ||
        QString::fromUtf16(reinterpret_cast<const char16_t*>(language), languageLength)
                .compare(QLatin1String(code), Qt::CaseInsensitive) == 0)
        return identifier;
    UChar name[256];
    status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayName(id.constData(), ui.constData(), name, 256, &status);
    if (U_FAILURE(status) || length <= 0 || length > 256) return identifier;
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(name), length);
}

QString CaptionsSection::lineCount(qsizetype lines) {
    return QString::asprintf("%lld", qlonglong(lines)) + QStringLiteral(" lines");
}

CaptionsSection::CaptionsSection(VideoEditorModel& model, QWidget* parent)
    : InspectorSection(QStringLiteral("Captions"), QStringLiteral("captions.bubble.fill"),
                       {Brand::coral(), Brand::violet()}, nullptr, parent),
      m_model(model) {
    // Without lines: the language, the spinner and "Transcribe", the note.
    m_languageRow = new QWidget;
    QHBoxLayout* language = rowLayout(m_languageRow, kRowSpacing);
    m_language = new LanguagePicker;
    m_language->setObjectName(QStringLiteral("captionLanguage"));
    m_language->setAccessibleName(QStringLiteral("Language"));
    m_language->setMaximumWidth(kPickerWidth);
    m_language->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_spinner = new Spinner(16);
    m_spinner->hide();
    m_transcribe = new GlowButton(QStringLiteral("Transcribe"), {Brand::coral(), Brand::violet()});
    m_transcribe->setObjectName(QStringLiteral("transcribe"));
    spillGlow(m_transcribe);
    language->addWidget(m_language, 0, Qt::AlignVCenter);
    language->addStretch(1);
    language->addWidget(m_spinner, 0, Qt::AlignVCenter);
    language->addWidget(m_transcribe, 0, Qt::AlignVCenter);
    m_privacy = new InspectorNote(
        platformText(QStringLiteral("Speech becomes captions right on this Mac. The audio never leaves it.")),
        Brand::mint());
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        const QString chosen = m_language->itemData(index).toString();
        if (!chosen.isEmpty()) m_model.setCaptionLanguage(chosen);
    });
    connect(m_transcribe, &QAbstractButton::clicked, this, [this] { m_model.transcribe(); });

    // With lines: the editor, whether and how they are drawn, the actions.
    m_edit = new CaptionEditButton;
    m_edit->setObjectName(QStringLiteral("editCaptions"));
    spillGlow(m_edit);
    connect(m_edit, &QAbstractButton::clicked, this, &CaptionsSection::editRequested);
    m_show = new InspectorToggle(QStringLiteral("Show in video"), std::nullopt,
                                 styleBinding(model, &StudioStyle::captions));
    m_position = new SegmentedControl(positionLabels(), Brand::uiFont(11.5));
    m_position->setAccessibleName(QStringLiteral("Position"));
    connect(m_position, &SegmentedControl::activated, this, [this](int index) {
        writeStyle(&StudioStyle::captionPosition, index == 0 ? CaptionPosition::bottom : CaptionPosition::top);
    });
    m_look = new SegmentedControl(lookLabels(), Brand::uiFont(11.5));
    m_look->setAccessibleName(QStringLiteral("Look"));
    connect(m_look, &SegmentedControl::activated, this, [this](int index) {
        writeStyle(&StudioStyle::captionLook, index == 0 ? CaptionLook::box : CaptionLook::outline);
    });
    auto* swatches = new QWidget;
    QHBoxLayout* swatchRow = rowLayout(swatches, kRowSpacing);
    for (CaptionColor color : {CaptionColor::white, CaptionColor::yellow}) {
        auto* swatch = new CaptionSwatch(color);
        connect(swatch, &QAbstractButton::clicked, this,
                [this, color] { writeStyle(&StudioStyle::captionColor, color); });
        m_swatches.append(swatch);
        swatchRow->addWidget(swatch, 0, Qt::AlignVCenter);
    }
    swatchRow->addStretch(1);
    m_positionRow = labeled(QStringLiteral("Position"), m_position);
    m_lookRow = labeled(QStringLiteral("Look"), m_look);
    m_colorRow = labeled(QStringLiteral("Color"), swatches);
    m_size = new InspectorSlider(QStringLiteral("Text size"), styleBinding(model, &StudioStyle::captionScale), 0.6, 1.8,
                                 percent);

    m_actionRow = new QWidget;
    QHBoxLayout* actions = rowLayout(m_actionRow, kRowSpacing);
    m_saveSRT = new SoftButton(QStringLiteral("Save SRT\u2026"));
    m_copyText = new SoftButton(QStringLiteral("Copy Text"));
    m_again = new SoftButton;
    m_again->setSymbol(QStringLiteral("arrow.clockwise"));
    const QString againHelp = QStringLiteral("Transcribe again (replaces your edits)");
    m_again->setToolTip(againHelp);
    m_again->setAccessibleName(againHelp);
    actions->addWidget(m_saveSRT, 0, Qt::AlignVCenter);
    actions->addWidget(m_copyText, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    actions->addWidget(m_again, 0, Qt::AlignVCenter);
    connect(m_saveSRT, &QAbstractButton::clicked, this, [this] { detach(m_model.exportSRT()); });
    connect(m_copyText, &QAbstractButton::clicked, this, [this] { m_model.copyTranscript(); });
    connect(m_again, &QAbstractButton::clicked, this, [this] { m_model.transcribe(); });

    for (QWidget* row : {m_languageRow, static_cast<QWidget*>(m_privacy), static_cast<QWidget*>(m_edit),
                         static_cast<QWidget*>(m_show), m_positionRow, m_lookRow, m_colorRow,
                         static_cast<QWidget*>(m_size), m_actionRow})
        addRow(row);

    connect(&model, &VideoEditorModel::changed, this, [this] { follow(); });
    follow();
}

QWidget* CaptionsSection::labeled(const QString& title, QWidget* control) {
    auto* row = new QWidget;
    QHBoxLayout* layout = rowLayout(row, 10);
    ThemeText* name = inspectorCaption(title, 12);
    name->setFixedWidth(kLabelWidth);
    name->setWordWrap(false);
    layout->addWidget(name, 0, Qt::AlignVCenter);
    layout->addWidget(control, 1, Qt::AlignVCenter);
    return row;
}

template <typename T> void CaptionsSection::writeStyle(T StudioStyle::*field, T value) {
    // The whole look goes back: the model asks for a preview only when it
    // differs, so choosing what is chosen already rebuilds nothing.
    StudioStyle style = m_model.style();
    style.*field = value;
    m_model.setStyle(style);
}

void CaptionsSection::spillGlow(GlowButton* button) {
    // The button's own widget is its capsule, so it takes clicks there
    // only; its glow, which would be cut off at that edge, is drawn by the
    // card around it (see paintEvent).
    button->setContentsMargins(0, 0, 0, 0);
    button->installEventFilter(this);
    m_glows.append(std::pair<GlowButton*, Glow>(button, Glow{}));
}

CaptionsSection::Glow CaptionsSection::glowOf(const GlowButton* button) const {
    Glow g;
    if (!button->isVisibleTo(this) || !isVisible()) return g;
    g.capsule = QRectF(QRect(button->mapTo(this, QPoint()), button->size()));
    g.scale = button->pressScale();
    std::tie(g.opacity, g.radius) = button->glow();
    if (const QGraphicsEffect* effect = button->graphicsEffect(); effect && effect->isEnabled())
        if (auto* dimmed = qobject_cast<const QGraphicsOpacityEffect*>(effect)) g.opacity *= dimmed->opacity();
    return g;
}

QRect CaptionsSection::Glow::area() const {
    const int m = GlowButton::glowMargin;
    return capsule.toAlignedRect().adjusted(-m, -m, m, m);
}

bool CaptionsSection::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Paint:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        for (auto& [button, painted] : m_glows) {
            if (button != watched) continue;
            // Only a glow that changed is drawn again: the card's repaint
            // also repaints the button, which must not start another.
            const Glow now = glowOf(button);
            if (now == painted) break;
            if (!painted.capsule.isEmpty()) update(painted.area());
            if (!now.capsule.isEmpty()) update(now.area());
            break;
        }
        break;
    default: break;
    }
    return InspectorSection::eventFilter(watched, event);
}

void CaptionsSection::paintEvent(QPaintEvent* event) {
    InspectorSection::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (auto& [button, painted] : m_glows) {
        painted = glowOf(button);
        if (painted.capsule.isEmpty() || !event->rect().intersects(painted.area())) continue;
        // What the button draws of it inside its own rectangle, the same
        // shadow, stays the button's.
        p.save();
        p.setClipRegion(QRegion(painted.area()).subtracted(QRegion(painted.capsule.toRect())));
        const QPointF c = painted.capsule.center();
        p.translate(c);
        p.scale(painted.scale, painted.scale);
        p.translate(-c);
        ThemePaint::drawShadow(p, ThemePaint::capsule(painted.capsule),
                               Brand::withOpacity(Brand::coral(), painted.opacity), std::round(painted.radius * 2) / 2,
                               QPointF(0, 4));
        p.restore();
    }
}

void CaptionsSection::showEvent(QShowEvent* event) {
    InspectorSection::showEvent(event);
    // The model fills the list only while it is empty.
    m_model.loadCaptionLanguages();
    followLanguages();
}

void CaptionsSection::followLanguages() {
    const QStringList& languages = m_model.captionLanguages();
    const QString locale = QLocale().name();
    if (languages != m_shownLanguages || locale != m_namesLocale) {
        m_shownLanguages = languages;
        m_namesLocale = locale;
        QSignalBlocker quiet(m_language);
        m_language->clear();
        for (const QString& id : languages) m_language->addItem(languageName(id, locale), id);
    }
    const int index = m_language->findData(m_model.captionLanguage());
    if (m_language->currentIndex() != index) {
        QSignalBlocker quiet(m_language);
        m_language->setCurrentIndex(index);
    }
}

void CaptionsSection::follow() {
    const bool lines = !m_model.captions().empty();
    const bool transcribing = m_model.transcribing();
    const StudioStyle& style = m_model.style();

    m_languageRow->setVisible(!lines);
    m_privacy->setVisible(!lines);
    if (!lines) {
        followLanguages();
        m_spinner->setVisible(transcribing);
        const QString title = transcribing ? QStringLiteral("Listening\u2026") : QStringLiteral("Transcribe");
        if (m_transcribe->text() != title) {
            m_transcribe->setText(title);
            m_transcribe->updateGeometry();
        }
        m_transcribe->setEnabled(!transcribing);
        dimWhileDisabled(m_transcribe, transcribing, kCaptionsDimmed);
    }

    m_edit->setVisible(lines);
    m_show->setVisible(lines);
    m_actionRow->setVisible(lines);
    const bool styled = lines && style.captions;
    for (QWidget* row : {m_positionRow, m_lookRow, m_colorRow, static_cast<QWidget*>(m_size)}) row->setVisible(styled);
    if (lines) {
        const QString count = lineCount(qsizetype(m_model.captions().size()));
        if (count != m_edit->count()) {
            m_edit->setCount(count);
        }
        m_again->setEnabled(!transcribing);
        dimWhileDisabled(m_again, transcribing, kCaptionsDimmed);
    }
    if (styled) {
        m_position->setCurrent(style.captionPosition == CaptionPosition::bottom ? 0 : 1);
        m_look->setCurrent(style.captionLook == CaptionLook::box ? 0 : 1);
        for (CaptionSwatch* swatch : m_swatches) swatch->setChosen(swatch->color() == style.captionColor);
    }
}
