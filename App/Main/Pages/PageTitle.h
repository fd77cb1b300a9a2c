#pragma once
// The title row at the top of a main-window page: the title in 28 pt heavy
// type and, on its baseline, an optional subtitle in 13 pt type in the
// secondary colour. Follows the appearance.

#include <QString>
#include <QWidget>

class PageTitle : public QWidget {
public:
    explicit PageTitle(QString title, QString subtitle = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    const QString& title() const { return m_title; }
    const QString& subtitle() const { return m_subtitle; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_subtitle;
};
