#pragma once
// The explore page's cards: a grid card for one feature of the catalogue,
// with its icon, category tag, texts, shortcut and try button, and the
// large featured card that sits above the grid while nothing is filtered.

#include "Main/FeatureCatalog.h"
#include "Main/Motion.h"
#include "Main/ThemeButtons.h"

#include <QWidget>
#include <functional>
#include <optional>

// A quiet capsule with its text and then an arrow, which moves 3 points to
// the right while the card under it is hovered.
class TryButton : public SoftButton {
public:
    explicit TryButton(const QString& text, QWidget* parent = nullptr);
    void setNudge(double amount); // 0 to 1

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;

private:
    double m_nudge = 0;
};

class FeatureCard : public QWidget {
public:
    explicit FeatureCard(const Feature& feature, QWidget* parent = nullptr);
    const Feature& feature() const { return m_feature; }
    TryButton* tryButton() const { return m_try; }
    // The key cap's text now: the feature's current shortcut, none without one.
    std::optional<QString> keyCapText() const;
    bool isHovering() const { return m_hover.target() > 0.5; }
    // Runs the feature as its button does: at once, or after hiding the
    // main window when the feature takes the screen.
    void press();

    static int cardHeight();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const Feature& m_feature;
    TryButton* m_try;
    SpringValue m_hover;
    FrameTicker* m_ticker;
};

class FeaturedCard : public QWidget {
public:
    FeaturedCard(QString title, QString subtitle, QString symbol, QList<QColor> colors, const QString& button,
                 std::function<void()> action, QWidget* parent = nullptr);
    QAbstractButton* button() const { return m_button; }
    QString title() const { return m_title; }
    QSize sizeHint() const override;

    static constexpr int kHeight = 170;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_title, m_subtitle, m_symbol;
    QList<QColor> m_colors;
    QAbstractButton* m_button;
    SpringValue m_hover;
    FrameTicker* m_ticker;
};
