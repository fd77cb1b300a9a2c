#include "Main/Settings/CaptureTab.h"

#include "Main/Brand.h"
#include "Main/Settings/BeautifyCard.h"
#include "Main/Settings/FileNameCard.h"
#include "Main/Settings/PillPicker.h"
#include "Main/Settings/RowLookup.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/SlidingRow.h"
#include "Platform/Defaults.h"
#include "Settings/PresetStore.h"
#include "Formats/ImageUtils.h"

#include <QVBoxLayout>
#include <cmath>

namespace {

const QString kFormatKey = QStringLiteral("imageFormat");
const QString kQualityKey = QStringLiteral("jpegQuality");
constexpr Spring kRowSpring{0.35, 0.85};
constexpr double kMinQuality = 0.3, kMaxQuality = 1.0;

std::function<bool(const QString&)>& encoderCheck() {
    static std::function<bool(const QString&)> check;
    return check;
}

QString storedFormat() { return DefaultsBinding::string(kFormatKey, QStringLiteral("png")).get(); }

// The quality as the encoder reads it, kept to the slider's range; a value
// that is no number (or none at all) counts as the lowest, like the encoder.
double storedQuality() {
    const QVariant v = Defaults::shared().object(kQualityKey);
    if (!v.isValid()) return 0.9;
    const double q = Defaults::shared().real(kQualityKey);
    return std::clamp(std::isfinite(q) ? q : 0.0, kMinQuality, kMaxQuality);
}

// A slider position as a quality: its thousandth steps are 0.3 + 0.0007 k,
// kept clear of the binary fractions just below a whole percent.
double snapped(double q) { return std::round(q * 1e6) / 1e6; }

} // namespace

CaptureSettingsTab::CaptureSettingsTab(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(screenshotsCard());
    column->addWidget(formatCard());
    m_fileNames = new FileNameCard;
    column->addWidget(m_fileNames);
    column->addWidget(scrollingCard());
    m_beautify = new BeautifyCard(PresetStore::shared());
    column->addWidget(m_beautify);
}

std::vector<std::pair<QString, QString>> CaptureSettingsTab::formats() {
    std::vector<std::pair<QString, QString>> out{{QStringLiteral("png"), QStringLiteral("PNG")},
                                                 {QStringLiteral("jpg"), QStringLiteral("JPEG")}};
    // Offering a format the encoder lacks would quietly save PNG instead.
    if (canEncode(QStringLiteral("heic"))) out.emplace_back(QStringLiteral("heic"), QStringLiteral("HEIC"));
    if (canEncode(QStringLiteral("webp"))) out.emplace_back(QStringLiteral("webp"), QStringLiteral("WebP"));
    return out;
}

QString CaptureSettingsTab::formatDetail(const QString& format) {
    if (format == u"jpg") return QStringLiteral("Small files for photos and the web.");
    if (format == u"heic") return QStringLiteral("Half the size of JPEG at the same quality.");
    if (format == u"webp") return QStringLiteral("Small files the web loves.");
    return QStringLiteral("Lossless and sharp, the best for UI.");
}

QString CaptureSettingsTab::qualityText(double quality) {
    const double percent = quality * 100.0;
    return QString::number(std::isfinite(percent) ? qint64(std::trunc(percent)) : 0) + u'%';
}

bool CaptureSettingsTab::canEncode(const QString& format) {
    return encoderCheck() ? encoderCheck()(format) : ImageUtils::canEncode(format);
}

void CaptureSettingsTab::setEncoderCheck(std::function<bool(const QString&)> check) {
    encoderCheck() = std::move(check);
}

QWidget* CaptureSettingsTab::screenshotsCard() {
    auto* card = new SettingsCard(QStringLiteral("Screenshots"), QStringLiteral("Selecting and shooting"),
                                  QStringLiteral("camera.viewfinder"), {Brand::blue(), Brand::sky()});
    card->add(switchRow("freezeScreen", "freezeScreen", true));
    card->add(switchRow("magnifier", "showMagnifier", true));
    card->add(switchRow("windowShadow", "windowShadow", true));
    card->add(switchRow("downscaleRetina", "downscaleRetina", false));
    // X11 reports no notch: the trim row is never offered here.
    return card;
}

QWidget* CaptureSettingsTab::formatCard() {
    auto* card = new SettingsCard(QStringLiteral("Format"), QStringLiteral("The file each screenshot becomes"),
                                  QStringLiteral("photo.fill"), {Brand::violet(), Brand::sky()});
    const auto offered = formats();
    auto* picker = new PillPicker<QString>(DefaultsBinding::string(kFormatKey, QStringLiteral("png")), offered, true);
    picker->setFixedWidth(64 * int(offered.size()));
    SettingRowOptions detail;
    detail.detail = formatDetail(storedFormat());
    m_formatRow = new SettingRow(SettingInfo::named("imageFormat"), picker, detail);
    card->add(m_formatRow);

    m_quality = new SlidingRow([this] { return makeQualityRow(); }, kRowSpring);
    card->add(m_quality);
    showQualityRow(false);
    card->add(switchRow("srgb", "convertToSRGB", false));
    card->add(switchRow("retinaSuffix", "retinaSuffix", false));

    connect(&Defaults::shared(), &Defaults::changed, this, [this](const QString& key) {
        if (!key.isEmpty() && key != kFormatKey) return;
        m_formatRow->setDetail(formatDetail(storedFormat()));
        showQualityRow(true);
    });
    return card;
}

SettingRow* CaptureSettingsTab::makeQualityRow() {
    auto slider = std::make_shared<QSlider*>(nullptr);
    Binding<double> quality;
    quality.get = [] { return storedQuality(); };
    // A drag shows each step in the label and writes once, when let go.
    quality.set = [slider](const double& q) {
        if (*slider && (*slider)->isSliderDown()) return;
        Defaults::shared().set(kQualityKey, snapped(q));
    };
    quality.observe = [slider](QObject* context, std::function<void()> refresh) {
        QObject::connect(&Defaults::shared(), &Defaults::changed, context, [slider, refresh](const QString& key) {
            if ((key.isEmpty() || key == kQualityKey) && !(*slider && (*slider)->isSliderDown())) refresh();
        });
    };
    auto* control =
        new SettingSlider(quality, kMinQuality, kMaxQuality, [](double q) { return qualityText(snapped(q)); });
    *slider = control->slider();
    connect(control->slider(), &QSlider::sliderReleased, control, [control] {
        const double q = kMinQuality + (kMaxQuality - kMinQuality) * control->slider()->value() /
                                           double(control->slider()->maximum());
        Defaults::shared().set(kQualityKey, snapped(q));
    });
    return new SettingRow(SettingInfo::named("imageQuality"), control);
}

void CaptureSettingsTab::showQualityRow(bool animate) {
    m_quality->setShown(storedFormat() != u"png", animate);
}

QWidget* CaptureSettingsTab::scrollingCard() {
    auto* card = new SettingsCard(QStringLiteral("Scrolling capture"), QStringLiteral("Long pages in one image"),
                                  QStringLiteral("arrow.up.and.down.text.horizontal"),
                                  {QColor::fromRgbF(0.1, 0.62, 0.5), Brand::mint()});
    auto* direction = new PillPicker<QString>(
        DefaultsBinding::string(QStringLiteral("scrollAxis"), QStringLiteral("auto")),
        {{"auto", "Auto"}, {"vertical", "Vertical"}, {"horizontal", "Horizontal"}}, true);
    direction->setFixedWidth(250);
    card->add(new SettingRow(SettingInfo::named("scrollDirection"), direction));
    return card;
}

SettingRow* CaptureSettingsTab::row(const QString& id) const { return findSettingRow(this, id); }

SettingSlider* CaptureSettingsTab::qualitySlider() const {
    SettingRow* r = row(QStringLiteral("imageQuality"));
    if (!r) return nullptr;
    for (QWidget* w : r->findChildren<QWidget*>())
        if (auto* slider = dynamic_cast<SettingSlider*>(w)) return slider;
    return nullptr;
}
