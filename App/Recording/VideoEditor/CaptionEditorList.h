#pragma once
// The caption editor's list of lines. Rows are built only for the lines in
// or near view and reused as the list scrolls, each bound to its line by
// id, so a transcript of any length opens at once. A row: the play button,
// the start and end times with their nudge buttons, the line menu (split,
// merge, delete) and the text field, which grows from one to four lines.
// Every row's control acts through one model operation.

#include "Main/Motion.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QHash>
#include <QPlainTextEdit>
#include <QUuid>
#include <optional>
#include <vector>

class CaptionRow;
class FrameTicker;
class VideoEditorModel;

// The editor's opaque sheet colour, under the list and around it.
QColor captionSheetColor(bool dark);

// The caption text field: plain, 14 pt, 10 × 8 points of inner margin on
// the foreground colour at 5% with 8-point corners. Return goes to the
// dialog (its default button); Shift+Return starts a new line of text.
class CaptionField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 4;
    explicit CaptionField(QWidget* parent = nullptr);
    // The field's height for a number of lines.
    static int heightFor(int lines);
    static QFont textFont();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A small borderless button showing one symbol.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, double glyph, QSize size, QWidget* parent = nullptr);
    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    double m_glyph;
    QSize m_size;
};

// One line's row. Bound to a line by id; rebound when reused.
class CaptionRow : public QWidget {
    Q_OBJECT
public:
    CaptionRow(VideoEditorModel& model, QWidget* parent);
    // Shows the line (its times and text) in a row `width` wide; keeps the
    // field's text and cursor when the text is unchanged.
    void bind(const QUuid& id, double start, double end, const QString& text, int width);
    QUuid lineID() const { return m_id; }
    void setCurrent(bool current);
    bool isCurrent() const { return m_current; }
    // The row's height for the lines its field shows.
    int rowHeight() const { return heightForLines(m_lines); }
    static int heightForLines(int lines);
    // The lines a field shows for `text` in a row `width` wide: exact, or
    // (`estimate`) from the text's length unless that is plainly one line
    // or more than the field shows.
    static int linesFor(const QString& text, int width, bool estimate);

    QAbstractButton* playButton() const { return m_playButton; }
    // The minus (by < 0) or plus button of the start or end.
    QAbstractButton* nudgeButton(bool end, bool plus) const;
    QAbstractButton* menuButton() const { return m_menuButton; }
    CaptionField* field() const { return m_field; }
    QString startText() const { return m_startText; }
    QString endText() const { return m_endText; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void play();
    void nudge(bool end, double by);
    void showMenu();
    void textEdited();
    void deleteLine();
    void placeTimes();

    VideoEditorModel& m_model;
    QUuid m_id;
    bool m_current = false;
    int m_lines = 1;
    int m_width = -1;
    QString m_text;
    QString m_startText, m_endText;
    QAbstractButton* m_playButton;
    SymbolButton* m_nudge[4]; // start −, start +, end −, end +
    SymbolButton* m_menuButton;
    CaptionField* m_field;
};

class CaptionList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kInset = 16;
    static constexpr int kSpacing = 8;
    // Rows built beyond each edge of the view.
    static constexpr int kOverscan = 3;

    explicit CaptionList(VideoEditorModel& model, QWidget* parent = nullptr);
    ~CaptionList() override;

    // Takes up the model's lines when they changed (cheap otherwise).
    void sync();
    // Marks the row of this line (none: no row).
    void setCurrent(std::optional<QUuid> id);
    // The line whose caption field has the keyboard focus.
    std::optional<QUuid> focusedLine() const;
    // Scrolls so the line's row is centred: animated with a 0.25 s ease-out,
    // or at once.
    void centre(const QUuid& id, bool animate);
    bool isScrollAnimating() const;
    // Scrolls the line's row into view and gives its field the focus.
    void focusLine(const QUuid& id);

    // The rows built now, and the one showing a line (null when not built).
    std::vector<CaptionRow*> builtRows() const;
    CaptionRow* row(const QUuid& id) const;
    // The line's row in the viewport's coordinates (empty when unknown).
    QRect rowRect(const QUuid& id) const;
    int lineCount() const { return int(m_ids.size()); }
    int contentHeight() const { return m_tops.empty() ? 0 : m_tops.back(); }

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int indexOf(const QUuid& id) const;
    // The index of a built row's line (its last index when still right).
    int indexOfRow(CaptionRow* row) const;
    int rowWidth() const;
    // Heights of the lines' rows from their texts (estimated for rows not
    // built), then the tops.
    void measureAll();
    void updateTops(int from = 0);
    void updateScrollRange();
    // Builds, rebinds and places the rows in or near view.
    void layoutRows();

    VideoEditorModel& m_model;
    const void* m_seenLines = nullptr;
    size_t m_seenCount = size_t(-1);
    std::vector<QUuid> m_ids;
    std::vector<int> m_heights; // row heights, without spacing
    std::vector<int> m_tops;    // the top of each row; the last entry is the content's height
    std::vector<CaptionRow*> m_rows;  // built, in use
    std::vector<CaptionRow*> m_spare; // built, hidden, for reuse
    QHash<CaptionRow*, int> m_rowIndex;
    std::optional<QUuid> m_current;
    EasedValue m_scroll{Easing::easeOut, 0.25};
    bool m_animating = false;
    int m_scrollSet = 0; // the value the animation last gave the bar
    FrameTicker* m_ticker = nullptr;
    bool m_laying = false;
};
