#pragma once
// The tray tab's two tile pickers: the tray glyphs (a 50 × 42 tile per
// glyph with its name below) and what a left click does (tiles sharing the
// width, a symbol over the name). A tile is selected when the stored raw
// value is its case's; a value that names no case selects none and stays
// stored until a tile is chosen.

#include "Main/Settings/Binding.h"

#include <QStringList>
#include <QWidget>
#include <optional>

class ChoiceTiles : public QWidget {
public:
    enum class Look { glyphs, clicks };
    ChoiceTiles(Look look, Binding<QString> binding, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The tile of a case, in the picker's coordinates.
    QRectF tile(int index) const;
    std::optional<int> selectedIndex() const;
    const QStringList& raws() const { return m_raws; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::optional<int> tileAt(const QPointF& point) const;
    // Glyphs: each column as wide as its tile or its name; clicks: the widest name.
    double columnWidth(int index) const;
    Look m_look;
    Binding<QString> m_binding;
    QStringList m_raws, m_titles, m_symbols;
    std::optional<int> m_hovered;
};
