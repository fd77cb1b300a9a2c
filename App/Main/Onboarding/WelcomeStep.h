#pragma once
// The tour's first page: the product's mark, the heading and four cards
// that name what Framelux does, arriving one after another.

#include <QWidget>

class EntranceEffect;

class WelcomeStep : public QWidget {
public:
    explicit WelcomeStep(QWidget* parent = nullptr);
    // The titles of the cards, left to right and top to bottom.
    QStringList cardTitles() const;
    EntranceEffect* markEntrance() const { return m_mark; }
    EntranceEffect* cardEntrance(int index) const;

private:
    EntranceEffect* m_mark;
    QList<EntranceEffect*> m_cards;
    QStringList m_titles;
};
