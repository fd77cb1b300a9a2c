#pragma once
// The inspector's Background and Frame sections: the backdrop behind the
// recording (a grid of swatches, then padding, corners and shadow once one
// is chosen), and the shape of the output picture (four tiles) with how the
// recording sits in it. Both only write fields of the model's studio look.

#include "Editor/BackgroundStyle.h"
#include "Main/Motion.h"
#include "Main/ThemeButtons.h"
#include "Recording/Studio/StudioStyle.h"
#include "Recording/VideoEditor/InspectorControls.h"

#include <QSizeF>
#include <optional>

class SegmentedControl;
class VideoEditorModel;

// A button whose highlight eases in and out over 0.15 s.
class HighlightButton : public ThemeButton {
    Q_OBJECT
public:
    explicit HighlightButton(QWidget* parent = nullptr);
    // 0: plain, 1: highlighted; in between while easing.
    double highlight() const { return m_highlight.value(); }
    bool isHighlighted() const { return m_highlight.target() > 0.5; }
    void setHighlighted(bool on);

protected:
    bool isAnimating() const override;

private:
    EasedValue m_highlight{Easing::easeOut, 0.15};
    bool m_shown = false;
};

// One backdrop swatch: the style's gradient (a glass pane over it for the
// glass styles), or the "nosign" symbol for no backdrop, with its ring.
class BackdropSwatch : public HighlightButton {
    Q_OBJECT
public:
    static constexpr int kRingOutset = 2;
    explicit BackdropSwatch(std::optional<BackgroundStyle> style, QWidget* parent = nullptr);
    std::optional<BackgroundStyle> style() const { return m_style; }
    // The swatch inside the button (the ring reaches kRingOutset beyond it).
    QRectF swatchRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<BackgroundStyle> m_style;
};

// Square swatches in equal columns, `spacing` apart both ways.
class SwatchGrid : public QWidget {
    Q_OBJECT
public:
    SwatchGrid(int columns, int spacing, QWidget* parent = nullptr);
    void add(BackdropSwatch* swatch);
    const QList<BackdropSwatch*>& swatches() const { return m_swatches; }
    double cellSide() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    int m_columns, m_spacing;
    QList<BackdropSwatch*> m_swatches;
};

class BackgroundSection : public InspectorSection {
    Q_OBJECT
public:
    static constexpr int kColumns = 8;
    static constexpr int kSpacing = 6;
    explicit BackgroundSection(VideoEditorModel& model, QWidget* parent = nullptr);
    SwatchGrid* grid() const { return m_grid; }
    InspectorSlider* padding() const { return m_padding; }
    InspectorSlider* corners() const { return m_corners; }
    InspectorToggle* shadow() const { return m_shadow; }

private:
    void follow();

    VideoEditorModel& m_model;
    SwatchGrid* m_grid;
    InspectorSlider* m_padding;
    InspectorSlider* m_corners;
    InspectorToggle* m_shadow;
};

// One output shape: its glyph over its label.
class ShapeTile : public HighlightButton {
    Q_OBJECT
public:
    ShapeTile(VideoShape shape, std::function<QSizeF()> glyph, QWidget* parent = nullptr);
    VideoShape shape() const { return m_shape; }
    QSizeF glyphSize() const { return m_glyph(); }
    QString label() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VideoShape m_shape;
    std::function<QSizeF()> m_glyph;
};

class FrameSection : public InspectorSection {
    Q_OBJECT
public:
    explicit FrameSection(VideoEditorModel& model, QWidget* parent = nullptr);
    // The glyph of the "Original" tile for a movie of `videoSize`: 26 on
    // its longer side in the movie's proportions (1.6 wide while unknown).
    static QSizeF originalGlyph(QSize videoSize);
    // The recording has pointer samples to follow.
    static bool hasPointerPath(const VideoEditorModel& model);
    const QList<ShapeTile*>& tiles() const { return m_tiles; }
    SegmentedControl* framingPicker() const { return m_framing; }
    InspectorNote* note() const { return m_note; }

private:
    void follow();

    VideoEditorModel& m_model;
    QList<ShapeTile*> m_tiles;
    QSize m_seenVideoSize;
    SegmentedControl* m_framing;
    InspectorNote* m_note;
};
