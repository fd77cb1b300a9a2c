#pragma once
// Pieces every page of the welcome tour uses: the heading, the cards and
// a quiet text button.

#include "Main/EntranceEffect.h"
#include "Main/Motion.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QList>
#include <QGraphicsEffect>
#include <QPointer>
#include <QWidget>

class ThemeText;
// Text that wraps onto as many lines as its width needs: layouts that ask
// only for a size hint still give it the height of all its lines.
ThemeText* wrappingText(const QString& text, const QFont& font, bool secondary);

// A large title with a quieter explanatory line under it, both centred;
// the line wraps at 520 points and is never cut off.
class StepTitle : public QWidget {
public:
    StepTitle(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    QString title() const;
    QString subtitle() const;

private:
    class QLabel* m_title;
    class QLabel* m_subtitle;
};

// A text-only button: 12.5 pt in the secondary colour, darker while pressed.
class PlainTextButton : public QAbstractButton {
public:
    explicit PlainTextButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The tour's deep green (sRGB 0.1, 0.55, 0.4), paired with mint.
QColor tourGreen();

// A glass card holding a row: a gradient icon, the title (with an optional
// badge after it) over the detail, flexible space, and an optional trailing
// widget. The welcome highlights, the permission rows and the shortcut
// cards are all made by it.
struct TourCardLook {
    QString symbol;
    QList<QColor> colors;
    double iconSize;
    QString title;
    QFont titleFont;
    QString detail;
    QFont detailFont;
    double padding, radius, spacing, lineSpacing;
};
class GlassCard;
GlassCard* tourCard(const TourCardLook& look, QWidget* badge = nullptr, QWidget* trailing = nullptr);

// A page's column: centred content between two stretches, items `spacing`
// apart; the caller adds the items and the closing stretch.
class QVBoxLayout;
QVBoxLayout* tourPageColumn(QWidget* page, int spacing);

// Starts the entrance of every EntranceEffect inside page (for the page that
// has just come on screen).
void startEntrances(QWidget* page);
