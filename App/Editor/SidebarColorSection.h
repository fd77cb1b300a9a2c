#pragma once
// The inspector's "Color" section: the brand-gradient chip, the ten preset
// colours, a well that opens the colour dialog, the user's palette (with
// "Remove" on each chip) and "Save color". The rings follow the model's
// defaults (color and useBrandGradient), not the selected annotation.

#include "Editor/EditorModel.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QPointer>
#include <QWidget>
#include <memory>

class QTimer;
class QToolButton;

// A 25-point colour disc (or the brand gradient with a star), ringed in the
// accent colour when selected; the well variant shows a colour in a square.
class ColorChip : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { colour, brand, well };
    ColorChip(Kind kind, QColor color, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {25, 25}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
    QColor m_color;
    bool m_selected = false;
};

class SidebarColorSection : public QWidget {
    Q_OBJECT
public:
    // The ten preset colours: red, orange, yellow, green, teal, blue,
    // purple, pink, white and black.
    static const QList<QColor>& presets();
    static constexpr int kPaletteLimit = 12;

    SidebarColorSection(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);
    ~SidebarColorSection() override;

    ColorChip* brandChip() const { return m_brand; }
    ColorChip* presetChip(int index) const { return m_presets.value(index); }
    ColorChip* colorWell() const { return m_well; }
    // The palette's chips; only the first customColors().size() are shown.
    ColorChip* paletteChip(int index) const { return m_palette.value(index); }
    QWidget* paletteGrid() const { return m_paletteGrid; }
    QToolButton* saveButton() const { return m_save; }
    // The open colour dialog, if any.
    QColorDialog* colorDialog() const { return m_dialog; }

private:
    void choose(const QColor& color);
    void openDialog();
    void refresh(EditorModel::Property property);
    void refreshRings();
    void refreshPalette();

    std::shared_ptr<EditorModel> m_model;
    ColorChip* m_brand = nullptr;
    QList<ColorChip*> m_presets;
    ColorChip* m_well = nullptr;
    QWidget* m_paletteGrid = nullptr;
    QList<ColorChip*> m_palette;
    QToolButton* m_save = nullptr;
    QPointer<QColorDialog> m_dialog;
    // The dialog's changes come as a stream: one undo step for a burst,
    // a new one after half a second of quiet.
    QTimer* m_dialogQuiet = nullptr;
};
