#include "Recording/VideoEditor/CameraSection.h"

#include "Editor/SegmentedControl.h"
#include "Main/Brand.h"
#include "Main/ThemePaint.h"
#include "Platform/Appearance.h"
#include "Platform/SystemSymbols.h"
#include "Recording/VideoEditorModel.h"

#include <QHBoxLayout>
#include <QPainter>

QString webcamCornerLabel(WebcamCorner corner) {
    switch (corner) {
    case WebcamCorner::recorded: return QStringLiteral("As recorded");
    case WebcamCorner::topLeft: return QStringLiteral("Top left");
    case WebcamCorner::topRight: return QStringLiteral("Top right");
    case WebcamCorner::bottomLeft: return QStringLiteral("Bottom left");
    case WebcamCorner::bottomRight: return QStringLiteral("Bottom right");
    }
    return {};
}

namespace {

constexpr std::array<WebcamCorner, 4> kCorners{WebcamCorner::topLeft, WebcamCorner::topRight,
                                              WebcamCorner::bottomLeft, WebcamCorner::bottomRight};

void followBinding(QWidget* w, const std::function<void(QObject*, std::function<void()>)>& observe) {
    if (observe) observe(w, [w] { w->update(); });
    QObject::connect(&Appearance::notifier(), &AppearanceNotifier::changed, w, [w] { w->update(); });
}

// One corner's button: the whole square takes the click.
class CornerDot final : public ThemeButton {
public:
    CornerDot(WebcamCorner corner, Binding<WebcamCorner> selection, QWidget* parent)
        : ThemeButton(parent), m_corner(corner), m_selection(std::move(selection)) {
        setFixedSize(PositionPad::kHit, PositionPad::kHit);
        setToolTip(webcamCornerLabel(corner));
        setAccessibleName(webcamCornerLabel(corner));
        setFocusPolicy(Qt::TabFocus);
        connect(this, &QAbstractButton::clicked, this, [this] { m_selection.set(m_corner); });
        followBinding(this, m_selection.observe);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        applyPressScale(p);
        const bool selected = m_selection.get() == m_corner;
        const QRectF circle(7, 7, 22, 22);
        QPainterPath shape;
        shape.addEllipse(circle);
        if (selected) p.fillPath(shape, Brand::gradient(circle));
        else p.fillPath(shape, Brand::withOpacity(Brand::primary(Brand::isDark()), 0.18));
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, selected ? 0.9f : 0.3f), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
    }

private:
    WebcamCorner m_corner;
    Binding<WebcamCorner> m_selection;
};

} // namespace

// PositionPad

PositionPad::PositionPad(Binding<WebcamCorner> selection, QWidget* parent) : QWidget(parent) {
    setFixedSize(kSize);
    for (size_t i = 0; i < kCorners.size(); ++i) {
        auto* dot = new CornerDot(kCorners[i], selection, this);
        dot->move(i % 2 == 0 ? 0 : kSize.width() - kHit, i < 2 ? 0 : kSize.height() - kHit);
        m_dots[i] = dot;
    }
    followBinding(this, {});
}

QAbstractButton* PositionPad::dot(WebcamCorner corner) const {
    for (size_t i = 0; i < kCorners.size(); ++i)
        if (kCorners[i] == corner) return m_dots[i];
    return nullptr;
}

void PositionPad::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fg = Brand::primary(Brand::isDark());
    const QRectF r(rect());
    p.fillPath(ThemePaint::continuousRect(r, 9), Brand::withOpacity(fg, 0.05));
    p.setPen(QPen(Brand::withOpacity(fg, 0.14), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ThemePaint::continuousRectInset(r, 9, 0.5));
}

// AsRecordedButton

AsRecordedButton::AsRecordedButton(Binding<WebcamCorner> selection, QWidget* parent)
    : ThemeButton(parent), m_selection(std::move(selection)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(74);
    setToolTip(QStringLiteral("Where you placed the bubble while recording"));
    setAccessibleName(QStringLiteral("As recorded"));
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { m_selection.set(WebcamCorner::recorded); });
    followBinding(this, m_selection.observe);
}

bool AsRecordedButton::isHighlighted() const { return m_selection.get() == WebcamCorner::recorded; }

void AsRecordedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    applyPressScale(p);
    const bool dark = Brand::isDark();
    const QColor fg = Brand::primary(dark);
    const bool on = isHighlighted();
    const QRectF r(rect());
    p.fillPath(ThemePaint::continuousRect(r, 10), on ? Brand::withOpacity(Brand::blue(), 0.16)
                                                      : Brand::withOpacity(fg, 0.04));
    if (on) {
        p.setPen(QPen(Brand::withOpacity(Brand::sky(), 0.7), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(ThemePaint::continuousRectInset(r, 10, 0.6));
    }
    const QFont font = Brand::uiFont(10.5, on ? QFont::DemiBold : QFont::Normal);
    const QFontMetricsF fm(font);
    const double glyph = 17, total = glyph + 4 + fm.height();
    const double top = (height() - total) / 2;
    p.drawImage(QRectF((width() - glyph) / 2, top, glyph, glyph),
                SystemSymbols::tinted(QStringLiteral("record.circle"), int(glyph), fg, devicePixelRatioF()));
    p.setFont(font);
    p.setPen(fg);
    p.drawText(QRectF(0, top + glyph + 4, width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("As recorded"));
}

// CameraSection

CameraSection::CameraSection(VideoEditorModel& model, QWidget* parent)
    : InspectorSection(QStringLiteral("Camera"), QStringLiteral("person.crop.circle.fill"),
                       {Brand::violet(), Brand::coral()},
                       new InspectorSwitch(styleBinding(model, &StudioStyle::webcamVisible)), parent),
      m_model(model) {
    m_visible = static_cast<InspectorSwitch*>(trailing());
    m_visible->setAccessibleName(QStringLiteral("Show camera"));
    const Binding<WebcamCorner> corner = styleBinding(model, &StudioStyle::webcamCorner);

    auto* position = inspectorCaption(QStringLiteral("Position"), 12);
    auto* placeRow = new QWidget;
    auto* place = new QHBoxLayout(placeRow);
    place->setContentsMargins(0, 0, 0, 0);
    place->setSpacing(10);
    m_pad = new PositionPad(corner);
    m_asRecorded = new AsRecordedButton(corner);
    place->addWidget(m_pad);
    place->addWidget(m_asRecorded, 1);

    m_size = new InspectorSlider(QStringLiteral("Size"), styleBinding(model, &StudioStyle::webcamScale), 0.5, 2.5,
                                 [](double v) { return QString::asprintf("%.1f\u00D7", v); });
    m_shape = new SegmentedControl({QStringLiteral("Circle"), QStringLiteral("Rounded")}, Brand::uiFont(11.5));
    connect(m_shape, &SegmentedControl::activated, this, [this](int index) {
        StudioStyle style = m_model.style();
        style.webcamShape = index == 0 ? WebcamShape::circle : WebcamShape::rounded;
        m_model.setStyle(style);
    });
    m_blur = new InspectorToggle(QStringLiteral("Blur background"),
                                 QStringLiteral("Keeps you sharp and softens the room behind you"),
                                 styleBinding(model, &StudioStyle::webcamBlur));
    m_hiddenText = inspectorCaption(QStringLiteral("The camera is hidden in exports."), 11);

    m_shownRows = {position, placeRow, m_size, m_shape, m_blur};
    for (QWidget* row : m_shownRows) addRow(row);
    addRow(m_hiddenText);
    connect(&model, &VideoEditorModel::changed, this, [this] { follow(); });
    follow();
}

void CameraSection::follow() {
    const StudioStyle& style = m_model.style();
    for (QWidget* row : m_shownRows) row->setVisible(style.webcamVisible);
    m_hiddenText->setVisible(!style.webcamVisible);
    m_shape->setCurrent(style.webcamShape == WebcamShape::circle ? 0 : 1);
}
