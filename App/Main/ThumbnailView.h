#pragma once
// Shows a file's thumbnail filling the view (aspect kept, the overflow cut),
// over a placeholder tone with a small spinner while there is none yet. A
// thumbnail already in memory shows at once; a new one fades in over 0.25 s.
// When the file changes, the previous picture stays until the new one comes.

#include <QImage>
#include <QPointer>
#include <QWidget>

class FrameTicker;
class ThumbnailStore;

class ThumbnailView : public QWidget {
public:
    explicit ThumbnailView(QWidget* parent = nullptr, ThumbnailStore* store = nullptr);
    ~ThumbnailView() override;

    void setPath(const QString& path);
    QString path() const { return m_path; }
    // The longest side asked of the store, in pixels (640 unless set).
    void setMaxPixels(int maxPixels) { m_maxPixels = maxPixels; }

    QImage image() const { return m_image; }
    bool isLoading() const { return m_loading; }
    // The picture's opacity now (0 to 1) and whether the spinner shows.
    double imageOpacity() const;
    bool showsSpinner() const { return m_image.isNull(); }

    static constexpr double kFadeSeconds = 0.25;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load();
    bool animating() const;

    ThumbnailStore* m_store;
    QString m_path;
    int m_maxPixels = 640;
    QImage m_image;
    std::optional<double> m_fadeStart; // none: shown fully
    bool m_loading = false;
    quint64 m_generation = 0;
    FrameTicker* m_ticker;
    std::shared_ptr<bool> m_alive;
};
