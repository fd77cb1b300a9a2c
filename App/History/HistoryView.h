#pragma once
// The browser of the capture history: a searchable, filterable grid of
// every file in the History folder, newest first, with a multi-selection
// and batch actions on it. It owns no files: listing and deleting go
// through HistoryManager, text, Keep flags and the indexing backlog come
// from HistoryIndex, exports go to HistoryBatch. Lives on the GUI thread.

#include "History/HistorySearch.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

class HistoryGrid;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QButtonGroup;

class HistoryView : public QWidget {
    Q_OBJECT
public:
    enum class KindFilter { all, images, recordings };
    struct Modifiers {
        bool command = false; // Ctrl
        bool shift = false;
    };

    explicit HistoryView(QWidget* parent = nullptr);
    ~HistoryView() override;

    // Lists the History folder again (off the GUI thread); reloaded() when done.
    void reload();

    // The captures the search and kind filter let through, in the grid's
    // order: positions in items(), so a key typed copies no paths.
    class Visible {
    public:
        qsizetype size() const { return qsizetype(m_rows.size()); }
        bool isEmpty() const { return m_rows.empty(); }
        const QString& operator[](qsizetype i) const { return (*m_items)[m_rows[size_t(i)]]; }
        qsizetype indexOf(const QString& path) const;

    private:
        friend class HistoryView;
        explicit Visible(const QStringList& items) : m_items(&items) {}
        const QStringList* m_items;
        std::vector<int> m_rows;
    };

    const QStringList& items() const { return m_items; }
    const Visible& visible() const { return m_visible; }
    const QSet<QString>& selection() const { return m_selection; }
    // The selected captures in the grid's order (what batch actions get).
    QStringList orderedSelection() const;
    bool allKept() const;
    QString statusLine() const;
    QString query() const { return m_query; }
    KindFilter kindFilter() const { return m_kind; }
    // The captures' search texts are made for the listing as it is: a key
    // typed now only matches them.
    bool searchReady() const { return !m_haystacksStale; }

    void setQuery(const QString& query);
    void setKindFilter(KindFilter kind);
    void click(int index, const QString& path, Modifiers modifiers);
    void toggle(const QString& path);
    void selectAllVisible();
    void deselectAll();
    void deleteSelected();
    void deletePaths(QStringList paths); // asks first for two or more
    void confirmClearAll();
    void toggleKeepSelection();
    void focusSearch();
    void focusGrid();

    HistoryGrid* grid() const { return m_grid; }
    // The view's colours in the light or dark appearance.
    static QPalette themePalette(bool dark);
    // The "Actions" menu's entries as they read now.
    QStringList actionTitles() const;
    // The text of the "No matches" panel, empty when it is not shown.
    QString noMatchesText() const;

signals:
    void reloaded();
    void selectionChanged();
    void visibleChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeTopBar();
    QWidget* makeStatusBar();
    void applyTheme();
    void recomputeVisible();
    // The haystacks no longer match the items or their records: they are
    // made again off the GUI thread after `delayMs`, so the first key typed
    // only swaps them in. A key typed before they are ready makes them itself.
    void haystacksChanged(int delayMs = 0);
    void prepareHaystacks();
    void refreshBars();
    void updateReading();
    void runAction(const QString& title);

    QStringList m_items;
    QStringList m_names;            // the items' file names
    std::vector<bool> m_recording;  // the items that are recordings
    Visible m_visible{m_items};
    // The items' search haystacks, made again after a listing or a change
    // of records; queries typed key by key narrow the last one's hits.
    HistorySearch::Narrowing m_narrowing;
    bool m_haystacksStale = true;
    quint64 m_haystacksGeneration = 0; // counts changes of the haystacks
    bool m_preparing = false;
    QTimer m_prepareTimer;
    int m_prepareDelayMs = 0; // the shortest wait asked for since the last start
    QSet<QString> m_selection;
    std::optional<int> m_lastClickedIndex;
    QString m_query;
    KindFilter m_kind = KindFilter::all;
    quint64 m_reloadGeneration = 0;
    QTimer m_recordsTimer; // takes in changed records once per turn

    HistoryGrid* m_grid = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_glass = nullptr;
    QToolButton* m_clear = nullptr;
    QButtonGroup* m_kinds = nullptr;
    QWidget* m_kindsBox = nullptr;
    QWidget* m_statusBar = nullptr;
    QFrame* m_divider = nullptr;
    QWidget* m_reading = nullptr;
    QLabel* m_readingText = nullptr;
    QLabel* m_status = nullptr;
    QToolButton* m_actions = nullptr;
    QPushButton* m_deselect = nullptr;
    QPushButton* m_deleteSelected = nullptr;
    QPushButton* m_clearAll = nullptr;
};
