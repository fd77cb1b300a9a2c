#include "History/HistoryView.h"

#include "History/HistoryBatch.h"
#include "History/HistoryCell.h"
#include "History/HistoryEvents.h"
#include "History/HistoryGrid.h"
#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "Main/Brand.h"
#include "Main/ThemePaint.h"
#include "Main/ThumbnailStore.h"
#include "Platform/Appearance.h"
#include "Platform/Parallel.h"
#include "Platform/NearbyShare.h"
#include "Platform/PlatformWords.h"
#include "Platform/Presenters.h"
#include "Platform/SystemSymbols.h"
#include "Platform/Task.h"
#include "Shell/Reveal.h"
#include "Platform/LabelText.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kActionsTitle = QStringLiteral("Actions");
// Records change one capture at a time while text is read: the search
// texts are made again at most this often.
constexpr int kRecordsSettleMs = 1000;

// The search field's rounded, outlined box.
class SearchBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = ThemePaint::continuousRect(r, 7);
        p.fillPath(shape, HistoryView::themePalette(Brand::isDark()).color(QPalette::Base));
        p.setPen(QPen(Brand::withOpacity(Brand::secondary(Brand::isDark()), 0.25), 1));
        p.drawPath(shape);
    }
};

// A small spinning arc.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(14, 14);
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Brand::secondary(Brand::isDark()), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

QLabel* symbolLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFixedSize(16, 16);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace

HistoryView::HistoryView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HistoryView"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeTopBar());
    column->addWidget(makeStatusBar());
    auto* divider = m_divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    divider->setObjectName(QStringLiteral("divider"));
    column->addWidget(divider);
    m_grid = new HistoryGrid(this, ThumbnailStore::shared());
    column->addWidget(m_grid, 1);

    HistoryIndex& index = HistoryIndex::shared();
    // New text can change what a search finds; Keep badges repaint. A
    // backfill or a run of scans changes many records at once: they are
    // taken in once per turn of the event loop.
    m_recordsTimer.setSingleShot(true);
    m_recordsTimer.setInterval(0);
    m_prepareTimer.setSingleShot(true);
    connect(&m_prepareTimer, &QTimer::timeout, this, [this] { prepareHaystacks(); });
    connect(&m_recordsTimer, &QTimer::timeout, this, [this] {
        haystacksChanged(kRecordsSettleMs); // a search is run again when they are ready
        m_grid->textsChanged();
        refreshBars();
    });
    connect(&index, &HistoryIndex::recordsChanged, this, [this] {
        if (!m_recordsTimer.isActive()) m_recordsTimer.start();
    });
    connect(&index, &HistoryIndex::pendingChanged, this, [this] { updateReading(); });
    connect(&HistoryEvents::shared(), &HistoryEvents::historyChanged, this, [this] {
        m_grid->refreshFiles();
        reload();
    });
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, [this] { applyTheme(); });
    applyTheme();
    refreshBars();
    updateReading();
}

HistoryView::~HistoryView() = default;

QWidget* HistoryView::makeTopBar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 12, 12, 0);
    row->setSpacing(10);

    auto* box = new SearchBox(bar);
    box->setMaximumWidth(320);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(8, 5, 8, 5);
    boxRow->setSpacing(5);
    m_glass = symbolLabel(box);
    boxRow->addWidget(m_glass);
    m_search = new QLineEdit(box);
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Search text, app or file name"));
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    boxRow->addWidget(m_search, 1);
    m_clear = new QToolButton(box);
    m_clear->setAutoRaise(true);
    m_clear->setToolTip(QStringLiteral("Clear"));
    m_clear->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    m_clear->setFixedSize(16, 16);
    m_clear->hide();
    boxRow->addWidget(m_clear);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { setQuery(text); });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { focusGrid(); });
    connect(m_clear, &QToolButton::clicked, this, [this] { setQuery(QString()); });
    row->addWidget(box, 1);

    auto* kinds = m_kindsBox = new QWidget(bar);
    kinds->setFixedWidth(230);
    auto* kindRow = new QHBoxLayout(kinds);
    kindRow->setContentsMargins(0, 0, 0, 0);
    kindRow->setSpacing(0);
    m_kinds = new QButtonGroup(this);
    const QStringList labels{QStringLiteral("All"), QStringLiteral("Images"), QStringLiteral("Recordings")};
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QPushButton(labelText(labels[i]), kinds);
        b->setCheckable(true);
        b->setChecked(i == 0);
        b->setObjectName(QStringLiteral("segment%1").arg(i));
        m_kinds->addButton(b, i);
        kindRow->addWidget(b);
    }
    connect(m_kinds, &QButtonGroup::idClicked, this, [this](int id) { setKindFilter(KindFilter(id)); });
    row->addWidget(kinds);
    row->addStretch(1);

    m_reading = new QWidget(bar);
    auto* readingRow = new QHBoxLayout(m_reading);
    readingRow->setContentsMargins(0, 0, 0, 0);
    readingRow->setSpacing(6);
    readingRow->addWidget(new Spinner(m_reading));
    m_readingText = new QLabel(m_reading);
    m_readingText->setFont(Brand::uiFont(9));
    readingRow->addWidget(m_readingText);
    row->addWidget(m_reading);
    return bar;
}

QWidget* HistoryView::makeStatusBar() {
    auto* bar = m_statusBar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 12, 12, 12);
    m_status = new QLabel(bar);
    m_status->setObjectName(QStringLiteral("status"));
    row->addWidget(m_status);
    row->addStretch(1);

    m_actions = new QToolButton(bar);
    m_actions->setText(labelText(kActionsTitle));
    m_actions->setPopupMode(QToolButton::InstantPopup);
    m_actions->setAutoRaise(true);
    auto* menu = new QMenu(m_actions);
    auto fill = [this, menu] {
        menu->clear();
        for (const QString& title : actionTitles()) {
            if (title.isEmpty()) {
                menu->addSeparator();
                continue;
            }
            connect(menu->addAction(labelText(title)), &QAction::triggered, this, [this, title] { runAction(title); });
        }
    };
    // The menu opens with the devices last looked up and follows the lookup
    // its opening starts: a device that left takes its entry away.
    connect(menu, &QMenu::aboutToShow, this, [fill] {
        fill();
        NearbyShare::refresh();
    });
    NearbyShare::watch(menu, [menu, fill] {
        if (menu->isVisible()) fill();
    });
    m_actions->setMenu(menu);
    row->addWidget(m_actions);

    m_deselect = new QPushButton(QStringLiteral("Deselect"), bar);
    connect(m_deselect, &QPushButton::clicked, this, [this] { deselectAll(); });
    row->addWidget(m_deselect);
    m_deleteSelected = new QPushButton(QStringLiteral("Delete Selected"), bar);
    m_deleteSelected->setObjectName(QStringLiteral("destructive"));
    m_deleteSelected->setShortcut(QKeySequence(Qt::Key_Delete));
    connect(m_deleteSelected, &QPushButton::clicked, this, [this] { deleteSelected(); });
    row->addWidget(m_deleteSelected);
    auto* revealFolder = new QPushButton(QStringLiteral("Reveal Folder"), bar);
    connect(revealFolder, &QPushButton::clicked, this, [] { Reveal::inFileManager(HistoryManager::shared().directory()); });
    row->addWidget(revealFolder);
    m_clearAll = new QPushButton(QStringLiteral("Clear All"), bar);
    m_clearAll->setObjectName(QStringLiteral("destructive"));
    connect(m_clearAll, &QPushButton::clicked, this, [this] { confirmClearAll(); });
    row->addWidget(m_clearAll);
    return bar;
}

QPalette HistoryView::themePalette(bool dark) {
    QPalette pal = QApplication::palette();
    if (dark) {
        pal.setColor(QPalette::Window, QColor(30, 31, 34));
        pal.setColor(QPalette::Base, QColor(44, 45, 50));
        pal.setColor(QPalette::AlternateBase, QColor(52, 53, 58));
        pal.setColor(QPalette::Button, QColor(58, 59, 64));
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            pal.setColor(role, QColor(236, 236, 238));
        pal.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 110));
        pal.setColor(QPalette::Mid, QColor(70, 71, 76));
    } else {
        pal.setColor(QPalette::Window, QColor(246, 246, 248));
        pal.setColor(QPalette::Base, QColor(255, 255, 255));
        pal.setColor(QPalette::Button, QColor(255, 255, 255));
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            pal.setColor(role, QColor(28, 28, 30));
        pal.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 110));
        pal.setColor(QPalette::Mid, QColor(214, 214, 218));
    }
    pal.setColor(QPalette::Highlight, Brand::blue());
    pal.setColor(QPalette::HighlightedText, Qt::white);
    return pal;
}

void HistoryView::applyTheme() {
    const bool dark = Brand::isDark();
    const QPalette pal = themePalette(dark);
    setPalette(pal);
    const QColor secondary = Brand::secondary(dark);
    const QColor line = Brand::withOpacity(secondary, 0.3);
    const QString text = pal.color(QPalette::Text).name();
    // Style sheets go on the button rows only: a sheet on the view would
    // reset the palettes of the grid and the search field.
    const QString sheet = QStringLiteral(
        "QPushButton { padding: 4px 10px; border: 1px solid %1; border-radius: 6px; background: %2; color: %3; }"
        "QPushButton:checked { background: %4; color: white; border-color: %4; }"
        "QPushButton:disabled { color: %5; }"
        "QPushButton#destructive { color: %6; }"
        "QPushButton#destructive:disabled { color: %5; }"
        "QPushButton#segment0 { border-top-right-radius: 0; border-bottom-right-radius: 0; }"
        "QPushButton#segment1 { border-radius: 0; border-left: none; border-right: none; }"
        "QPushButton#segment2 { border-top-left-radius: 0; border-bottom-left-radius: 0; }"
        "QToolButton { color: %3; padding: 4px 16px 4px 6px; border: none; }"
        "QToolButton::menu-indicator { subcontrol-origin: padding; subcontrol-position: center right; }")
                      .arg(line.name(QColor::HexArgb), pal.color(QPalette::Base).name(), text, Brand::blue().name(),
                           Brand::withOpacity(secondary, 0.6).name(QColor::HexArgb), Brand::coral().darker(dark ? 100 : 125).name());
    m_kindsBox->setStyleSheet(sheet);
    m_statusBar->setStyleSheet(sheet);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }").arg(text));
    m_search->setPalette(pal);
    m_divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(line.name(QColor::HexArgb)));
    QPalette secondaryPal = pal;
    secondaryPal.setColor(QPalette::WindowText, secondary);
    m_status->setPalette(secondaryPal);
    m_readingText->setPalette(secondaryPal);
    m_glass->setPixmap(QPixmap::fromImage(
        SystemSymbols::tinted(QStringLiteral("magnifyingglass"), 14, secondary, devicePixelRatioF())));
    m_clear->setIcon(QIcon(QPixmap::fromImage(
        SystemSymbols::tinted(QStringLiteral("xmark.circle.fill"), 14, secondary, devicePixelRatioF()))));
    if (m_grid) m_grid->verticalScrollBar()->setStyleSheet(
        ThemePaint::scrollBarSheet(dark, themePalette(dark).color(QPalette::Window)));
    update();
    if (m_grid) m_grid->viewport()->update();
}

void HistoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload();
    focusGrid();
    HistoryIndex::shared().startBackfill();
}

void HistoryView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_grid) m_grid->viewport()->update();
}

void HistoryView::reload() {
    const quint64 generation = ++m_reloadGeneration;
    const QString directory = HistoryManager::shared().directory(); // made on the GUI thread first
    (void)directory;
    auto task = [](QPointer<HistoryView> self, quint64 generation) -> QCoro::Task<> {
        // The captures show with their records: while the index still reads
        // its file, the list waits for it (the page itself is up at once).
        if (!HistoryIndex::shared().isLoaded()) {
            QCoro::Task<> landing = HistoryIndex::shared().whenLoaded();
            co_await std::move(landing);
            if (!self || generation != self->m_reloadGeneration) co_return;
        }
        QCoro::Task<QStringList> listing = runBlocking([] { return HistoryManager::shared().allItems(); });
        QStringList listed = co_await std::move(listing);
        if (!self || generation != self->m_reloadGeneration) co_return; // a newer listing is coming
        self->m_items = std::move(listed);
        // What every search and filter reads of each capture, worked out
        // once per listing rather than per key typed.
        self->m_names.clear();
        self->m_recording.clear();
        self->m_names.reserve(self->m_items.size());
        self->m_recording.reserve(size_t(self->m_items.size()));
        for (const QString& path : self->m_items) {
            self->m_names << path.mid(path.lastIndexOf(u'/') + 1);
            self->m_recording.push_back(HistoryCell::isRecording(path));
        }
        self->haystacksChanged();
        const QSet<QString> present(self->m_items.begin(), self->m_items.end());
        const qsizetype before = self->m_selection.size();
        self->m_selection.intersect(present);
        self->recomputeVisible();
        if (self->m_selection.size() != before) emit self->selectionChanged();
        self->refreshBars();
        emit self->reloaded();
    };
    detach(task(QPointer(this), generation));
}

void HistoryView::haystacksChanged(int delayMs) {
    m_haystacksStale = true;
    ++m_haystacksGeneration;
    m_prepareDelayMs = std::min(m_prepareDelayMs, delayMs);
    if (!m_preparing && (!m_prepareTimer.isActive() || m_prepareTimer.remainingTime() > delayMs))
        m_prepareTimer.start(delayMs);
}

void HistoryView::prepareHaystacks() {
    m_preparing = true;
    m_prepareDelayMs = kRecordsSettleMs;
    const quint64 generation = m_haystacksGeneration;
    // Shared copies: the worker reads them while this thread goes on.
    auto make = [names = m_names, records = HistoryIndex::shared().records()] {
        std::vector<QByteArray> haystacks(size_t(names.size()));
        Parallel::forEach(haystacks.size(), std::clamp(QThread::idealThreadCount() / 2, 1, 4), [&](size_t i) {
            const QString& name = names[qsizetype(i)];
            if (const auto it = records.constFind(name); it != records.constEnd()) {
                haystacks[i] = HistorySearch::haystack(*it);
            } else {
                HistoryRecord bare;
                bare.name = name;
                haystacks[i] = HistorySearch::haystack(bare);
            }
        });
        auto narrowing = std::make_shared<HistorySearch::Narrowing>();
        narrowing->reset(haystacks);
        return narrowing;
    };
    auto task = [](QPointer<HistoryView> self, quint64 generation,
                   QCoro::Task<std::shared_ptr<HistorySearch::Narrowing>> making) -> QCoro::Task<> {
        std::shared_ptr<HistorySearch::Narrowing> made = co_await std::move(making);
        if (!self) co_return;
        self->m_preparing = false;
        if (generation != self->m_haystacksGeneration) { // changed meanwhile: made again
            self->m_prepareTimer.start(self->m_prepareDelayMs);
            co_return;
        }
        if (!self->m_haystacksStale) co_return; // a key typed meanwhile made them
        self->m_narrowing = std::move(*made);
        self->m_haystacksStale = false;
        if (!self->m_query.trimmed().isEmpty()) self->recomputeVisible();
    };
    detach(task(QPointer(this), generation, runBlocking(std::move(make))));
}

void HistoryView::recomputeVisible() {
    std::vector<int>& rows = m_visible.m_rows;
    rows.clear(); // keeps its room: typing allocates nothing here
    const bool anyKind = m_kind == KindFilter::all;
    const bool recordings = m_kind == KindFilter::recordings;
    const auto take = [&](int i) {
        if (anyKind || m_recording[size_t(i)] == recordings) rows.push_back(i);
    };
    if (!m_query.trimmed().isEmpty()) {
        if (m_haystacksStale) {
            m_narrowing.reset(HistoryIndex::shared().haystacks(m_names));
            m_haystacksStale = false;
        }
        const std::vector<int>& hits = m_narrowing.match(HistorySearch::words(m_query));
        if (anyKind) rows.assign(hits.begin(), hits.end());
        else
            for (const int i : hits) take(i);
    } else {
        rows.reserve(size_t(m_items.size()));
        for (int i = 0; i < int(m_items.size()); ++i) take(i);
    }
    m_grid->contentChanged();
    emit visibleChanged();
}

qsizetype HistoryView::Visible::indexOf(const QString& path) const {
    for (size_t i = 0; i < m_rows.size(); ++i)
        if ((*m_items)[m_rows[i]] == path) return qsizetype(i);
    return -1;
}

QStringList HistoryView::orderedSelection() const {
    QStringList out;
    for (const QString& p : m_items)
        if (m_selection.contains(p)) out << p;
    return out;
}

bool HistoryView::allKept() const {
    if (m_selection.isEmpty()) return false;
    const auto& records = HistoryIndex::shared().records();
    for (const QString& p : m_selection) {
        const auto it = records.constFind(QFileInfo(p).fileName());
        if (it == records.constEnd() || !it->keep) return false;
    }
    return true;
}

QString HistoryView::statusLine() const {
    if (!m_selection.isEmpty())
        return QStringLiteral("%1 of %2 selected").arg(m_selection.size()).arg(m_items.size());
    if (m_query.isEmpty() && m_kind == KindFilter::all)
        return QStringLiteral("%1 captures, stored locally, never uploaded").arg(m_items.size());
    return QStringLiteral("%1 of %2 captures").arg(m_visible.size()).arg(m_items.size());
}

QString HistoryView::noMatchesText() const {
    if (!m_visible.isEmpty() || m_items.isEmpty()) return {};
    return QStringLiteral("Nothing in your history matches “") + m_query + QStringLiteral("”.");
}

QStringList HistoryView::actionTitles() const {
    QStringList titles;
    // Sending to a nearby device is offered only while one is in reach.
    if (NearbyShare::available()) titles << platformText(QStringLiteral("AirDrop…"));
    titles << QStringLiteral("Share…") << QString() << QStringLiteral("Export as PDF…") << QStringLiteral("Export as ZIP…")
           << QStringLiteral("Beautify & Export…") << QString()
           << (allKept() ? QStringLiteral("Don't Keep") : QStringLiteral("Keep (never auto-delete)"));
    return titles;
}

void HistoryView::runAction(const QString& title) {
    const QStringList selected = orderedSelection();
    if (title.isEmpty() || !actionTitles().contains(title)) return;
    if (title == platformText(QStringLiteral("AirDrop…"))) HistoryBatch::sendNearby(selected);
    else if (title == u"Share…") HistoryBatch::share(selected, nullptr);
    else if (title == u"Export as PDF…") detach(HistoryBatch::exportPDF(selected));
    else if (title == u"Export as ZIP…") detach(HistoryBatch::exportZIP(selected));
    else if (title == u"Beautify & Export…") detach(HistoryBatch::beautifyAndExport(selected));
    else toggleKeepSelection();
}

void HistoryView::setQuery(const QString& query) {
    if (m_search->text() != query) m_search->setText(query); // comes back here through textChanged
    if (query == m_query) return;
    m_query = query;
    m_clear->setVisible(!query.isEmpty());
    recomputeVisible();
    m_grid->queryChanged();
    refreshBars();
}

void HistoryView::setKindFilter(KindFilter kind) {
    if (QAbstractButton* b = m_kinds->button(int(kind)); b && !b->isChecked()) b->setChecked(true);
    if (kind == m_kind) return;
    m_kind = kind;
    recomputeVisible();
    refreshBars();
}

void HistoryView::click(int index, const QString& path, Modifiers modifiers) {
    if (modifiers.command) {
        toggle(path);
    } else if (modifiers.shift && m_lastClickedIndex) {
        const int from = std::min(*m_lastClickedIndex, index), to = std::max(*m_lastClickedIndex, index);
        for (int i = std::max(0, from); i <= to && i < m_visible.size(); ++i) m_selection.insert(m_visible[i]);
        emit selectionChanged();
    } else {
        m_selection = {path};
        emit selectionChanged();
    }
    m_lastClickedIndex = index;
    focusGrid();
    refreshBars();
    m_grid->viewport()->update();
}

void HistoryView::toggle(const QString& path) {
    if (!m_selection.remove(path)) m_selection.insert(path);
    emit selectionChanged();
    refreshBars();
    m_grid->viewport()->update();
}

void HistoryView::selectAllVisible() {
    m_selection.clear();
    m_selection.reserve(m_visible.size());
    for (qsizetype i = 0; i < m_visible.size(); ++i) m_selection.insert(m_visible[i]);
    emit selectionChanged();
    refreshBars();
    m_grid->viewport()->update();
}

void HistoryView::deselectAll() {
    if (m_selection.isEmpty()) return;
    m_selection.clear();
    emit selectionChanged();
    refreshBars();
    m_grid->viewport()->update();
}

void HistoryView::deleteSelected() {
    if (m_selection.isEmpty()) return;
    deletePaths(QStringList(m_selection.begin(), m_selection.end()));
}

void HistoryView::deletePaths(QStringList paths) {
    if (paths.isEmpty()) return;
    auto task = [](QPointer<HistoryView> self, QStringList paths) -> QCoro::Task<> {
        if (paths.size() >= 2) {
            AlertRequest request;
            request.style = AlertRequest::Style::warning;
            request.message = QStringLiteral("Delete %1 captures?").arg(paths.size());
            request.informative = QStringLiteral("They are removed from your Framelux history. This cannot be undone.");
            request.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
            QCoro::Task<AlertAnswer> asking = AlertPresenter::current().present(request);
            const AlertAnswer answer = co_await std::move(asking);
            if (answer.button != 0 || !self) co_return;
        }
        for (const QString& p : paths) {
            HistoryManager::shared().remove(p);
            if (self) self->m_selection.remove(p);
        }
        if (!self) co_return;
        emit self->selectionChanged();
        self->reload();
    };
    detach(task(QPointer(this), paths));
}

void HistoryView::confirmClearAll() {
    auto task = [](QPointer<HistoryView> self, qsizetype count) -> QCoro::Task<> {
        AlertRequest request;
        request.style = AlertRequest::Style::critical;
        request.message = QStringLiteral("Delete all %1 captures?").arg(count);
        request.informative = QStringLiteral("They are moved to the Trash. Restore them from there if you change your "
                                             "mind. Captures marked Keep are deleted too.");
        request.buttons = {QStringLiteral("Delete All"), QStringLiteral("Cancel")};
        QCoro::Task<AlertAnswer> asking = AlertPresenter::current().present(request);
        const AlertAnswer answer = co_await std::move(asking);
        if (answer.button != 0 || !self) co_return;
        HistoryManager::shared().clearAll();
        self->m_selection.clear();
        emit self->selectionChanged();
        self->reload();
    };
    detach(task(QPointer(this), m_items.size()));
}

void HistoryView::toggleKeepSelection() {
    const bool keep = !allKept();
    for (const QString& p : QSet<QString>(m_selection)) HistoryIndex::shared().setKeep(keep, p);
    refreshBars();
    m_grid->viewport()->update();
}

void HistoryView::focusSearch() {
    m_search->setFocus(Qt::ShortcutFocusReason);
    m_search->selectAll();
}

void HistoryView::focusGrid() { m_grid->setFocus(Qt::OtherFocusReason); }

void HistoryView::refreshBars() {
    m_status->setText(statusLine());
    const bool any = !m_selection.isEmpty();
    m_actions->setVisible(any);
    m_deselect->setVisible(any);
    m_deleteSelected->setVisible(any);
    m_clearAll->setEnabled(!m_items.isEmpty());
}

void HistoryView::updateReading() {
    const int pending = HistoryIndex::shared().pending();
    m_reading->setVisible(pending >= 1);
    m_readingText->setText(QStringLiteral("Reading %1…").arg(pending));
}
