#pragma once
// The settings page's Capture tab: the cards "Screenshots", "Format",
// "File names", "Scrolling capture" and "Beautify". Switches and pills
// write their keys at once; the quality slider writes when it is let go.
// The tab only shows and stores values: the capture, output and naming code
// reads the same keys.

#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

class BeautifyCard;
class FileNameCard;
class QVBoxLayout;
class SettingRow;
class SettingSlider;
class SlidingRow;

class CaptureSettingsTab : public QWidget {
    Q_OBJECT // found in the settings page by findChild
public:
    explicit CaptureSettingsTab(QWidget* parent = nullptr);

    // The image formats offered, as (stored value, label): PNG and JPEG,
    // then HEIC and WebP each only where images can be written in it.
    static std::vector<std::pair<QString, QString>> formats();
    // The one-line description of a stored format.
    static QString formatDetail(const QString& format);
    // A quality as its label: times 100, truncated, and "%" (0.57 is "56%").
    static QString qualityText(double quality);
    // Whether images can be written in a format, as the tab and its file
    // name example see it. Tests replace the check; none restores it.
    static bool canEncode(const QString& format);
    static void setEncoderCheck(std::function<bool(const QString&)> check);

    SettingRow* row(const QString& id) const;
    FileNameCard* fileNameCard() const { return m_fileNames; }
    BeautifyCard* beautifyCard() const { return m_beautify; }
    // The quality slider while its row is shown.
    SettingSlider* qualitySlider() const;

private:
    QWidget* screenshotsCard();
    QWidget* formatCard();
    QWidget* scrollingCard();
    void showQualityRow(bool animate);
    SettingRow* makeQualityRow();

    SettingRow* m_formatRow = nullptr;
    SlidingRow* m_quality = nullptr;
    FileNameCard* m_fileNames = nullptr;
    BeautifyCard* m_beautify = nullptr;
};
