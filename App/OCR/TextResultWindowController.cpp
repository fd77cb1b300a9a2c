#include "OCR/TextResultWindowController.h"
#include "Shell/Reveal.h"

#include "Main/MainMenu.h"
#include "OCR/NotesExporter.h"
#include "Platform/Clock.h"
#include "Platform/PlatformWords.h"
#include "Platform/Presenters.h"
#include "Platform/Task.h"
#include "Settings/Prefs.h"
#include "Base/Coords.h"
#include "Shell/Toast.h"
#include "Platform/LabelText.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

QList<TextResultWindowController*> g_controllers;

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: palette(mid);"));
    return line;
}

QColor secondary(const QWidget* w) {
    QColor c = w->palette().color(QPalette::WindowText);
    c.setAlphaF(0.55f);
    return c;
}

// A small QR-code mark for the codes header.
QPixmap codeMark(int size, QColor color) {
    const qreal dpr = qApp->devicePixelRatio();
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.2));
    p.setBrush(Qt::NoBrush);
    const qreal s = size / 2.0 - 1;
    for (QPointF corner : {QPointF(0.5, 0.5), QPointF(size / 2.0 + 0.5, 0.5), QPointF(0.5, size / 2.0 + 0.5)}) {
        p.drawRect(QRectF(corner, QSizeF(s - 1, s - 1)));
        p.fillRect(QRectF(corner + QPointF(s / 3, s / 3), QSizeF(s / 3, s / 3)), color);
    }
    p.fillRect(QRectF(size * 0.62, size * 0.62, size * 0.3, size * 0.3), color);
    return pm;
}

// A magnifier over lines of text, for the empty state.
QPixmap magnifierMark(int size, QColor color) {
    const qreal dpr = qApp->devicePixelRatio();
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, size / 16.0, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) p.drawLine(QPointF(size * 0.08, size * (0.2 + 0.2 * i)), QPointF(size * 0.5, size * (0.2 + 0.2 * i)));
    p.setPen(QPen(color, size / 12.0, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QPointF(size * 0.6, size * 0.55), size * 0.2, size * 0.2);
    p.drawLine(QPointF(size * 0.74, size * 0.69), QPointF(size * 0.92, size * 0.88));
    return pm;
}

// A code shown in at most two lines, shortened in the middle when longer.
class CodeLabel final : public QLabel {
public:
    explicit CodeLabel(const QString& code) : m_code(code) {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(12);
        setFont(mono);
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setMinimumWidth(60);
        setText(code);
    }
    const QString& code() const { return m_code; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        // Two lines' worth, less a margin for the wrap.
        const QFontMetrics fm(font());
        const int room = std::max(0, 2 * width() - fm.averageCharWidth() * 4);
        const QString shown = fm.elidedText(m_code, Qt::ElideMiddle, room);
        if (shown != text()) setText(shown);
    }

private:
    QString m_code;
};

class CodeRow final : public QWidget {
public:
    explicit CodeRow(QWidget* content) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 5, 8, 5);
        layout->setSpacing(8);
        layout->addWidget(content, 1);
        m_layout = layout;
    }
    QHBoxLayout* rowLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.06f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(path, fill);
    }

private:
    QHBoxLayout* m_layout;
};

QPushButton* smallButton(const QString& title) {
    auto* button = new QPushButton(labelText(title));
    QFont f = button->font();
    f.setPixelSize(11);
    button->setFont(f);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace

// MARK: - View

TextResultView::TextResultView(const QString& text, const QStringList& codes, QWidget* parent)
    : QWidget(parent), m_codes(codes) {
    setMinimumSize(420, 300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (!m_codes.isEmpty()) {
        column->addWidget(makeCodesSection());
        column->addWidget(divider());
    }

    m_editor = new QPlainTextEdit;
    m_editor->setObjectName(QStringLiteral("text"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    QFont body = m_editor->font();
    body.setPixelSize(13);
    m_editor->setFont(body);
    m_editor->setPlainText(text);
    auto* editorBox = new QWidget;
    auto* editorLayout = new QVBoxLayout(editorBox);
    editorLayout->setContentsMargins(10, 10, 10, 10);
    editorLayout->addWidget(m_editor);

    m_stack = new QStackedWidget;
    m_stack->addWidget(makeEmptyState());
    m_stack->addWidget(editorBox);
    column->addWidget(m_stack, 1);
    column->addWidget(divider());

    auto* bar = new QWidget;
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(10, 10, 10, 10);
    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("characterCount"));
    QFont caption = m_count->font();
    caption.setPixelSize(11);
    m_count->setFont(caption);
    QPalette countPalette = m_count->palette();
    countPalette.setColor(QPalette::WindowText, secondary(this));
    m_count->setPalette(countPalette);
    barLayout->addWidget(m_count);
    barLayout->addStretch(1);
    m_saveFile = new QPushButton(QStringLiteral("Save as File…"));
    m_saveNotes = new QPushButton(platformText(QStringLiteral("Save to Notes")));
    m_copy = new QPushButton(QStringLiteral("Copy"));
    m_copy->setDefault(true);
    barLayout->addWidget(m_saveFile);
    barLayout->addWidget(m_saveNotes);
    barLayout->addWidget(m_copy);
    column->addWidget(bar);

    connect(m_saveFile, &QPushButton::clicked, this, [this] { detach(saveAsFile()); });
    connect(m_saveNotes, &QPushButton::clicked, this, &TextResultView::saveToNotes);
    connect(m_copy, &QPushButton::clicked, this, &TextResultView::copyText);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &TextResultView::textChanged);
    textChanged();
}

QWidget* TextResultView::makeCodesSection() {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("codes"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);

    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(4);
    auto* mark = new QLabel;
    mark->setPixmap(codeMark(12, secondary(this)));
    auto* title = new QLabel(m_codes.size() == 1 ? QStringLiteral("1 code found")
                                                 : QStringLiteral("%1 codes found").arg(m_codes.size()));
    title->setObjectName(QStringLiteral("codesHeader"));
    QFont bold = title->font();
    bold.setPixelSize(11);
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, secondary(this));
    title->setPalette(pal);
    headerLayout->addWidget(mark);
    headerLayout->addWidget(title);
    headerLayout->addStretch(1);
    layout->addWidget(header);

    for (const QString& code : m_codes) {
        auto* row = new CodeRow(new CodeLabel(code));
        row->setObjectName(QStringLiteral("codeRow"));
        row->setProperty("code", code);
        if (isOpenable(code)) {
            auto* open = smallButton(QStringLiteral("Open"));
            open->setObjectName(QStringLiteral("open"));
            connect(open, &QPushButton::clicked, this, [this, code] { openCode(code); });
            row->rowLayout()->addWidget(open);
        }
        auto* copy = smallButton(QStringLiteral("Copy"));
        copy->setObjectName(QStringLiteral("copy"));
        connect(copy, &QPushButton::clicked, this, [this, code] { copyCode(code); });
        row->rowLayout()->addWidget(copy);
        layout->addWidget(row);
    }
    return section;
}

QWidget* TextResultView::makeEmptyState() {
    const bool onlyCodes = !m_codes.isEmpty();
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("emptyState"));
    auto* layout = new QVBoxLayout(box);
    layout->addStretch(1);
    auto* icon = new QLabel;
    icon->setPixmap(magnifierMark(40, secondary(this)));
    icon->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(onlyCodes ? QStringLiteral("Only codes found") : QStringLiteral("No text found"));
    title->setObjectName(QStringLiteral("emptyTitle"));
    QFont big = title->font();
    big.setPixelSize(17);
    big.setWeight(QFont::DemiBold);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    auto* description = new QLabel(onlyCodes ? QStringLiteral("No readable text besides the code above.")
                                             : QStringLiteral("The image doesn't contain readable text."));
    description->setObjectName(QStringLiteral("emptyDescription"));
    description->setAlignment(Qt::AlignCenter);
    QPalette pal = description->palette();
    pal.setColor(QPalette::WindowText, secondary(this));
    description->setPalette(pal);
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addStretch(1);
    return box;
}

QString TextResultView::text() const {
    return m_editor->toPlainText();
}

int TextResultView::characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

bool TextResultView::isOpenable(const QString& code) {
    // Only web and mail addresses are handed on: a code is outside input,
    // and other schemes can start arbitrary handlers on this computer.
    const QUrl url(code.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

void TextResultView::textChanged() {
    const QString current = text();
    const int count = characterCount(current);
    m_count->setText(QStringLiteral("%1 characters").arg(count));
    const bool empty = current.isEmpty();
    m_saveFile->setEnabled(!empty);
    m_saveNotes->setEnabled(!empty);
    m_copy->setEnabled(!empty);
    const bool hadFocus = m_editor->hasFocus();
    m_stack->setCurrentIndex(empty ? 0 : 1);
    if (hadFocus) m_editor->setFocus();
}

void TextResultView::copyText() {
    const QString current = text();
    if (current.isEmpty()) return;
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(current);
    Toast::show(QStringLiteral("Copied %1 characters").arg(characterCount(current)), 2.2);
}

void TextResultView::copyCode(const QString& code) {
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(code);
    Toast::show(QStringLiteral("Copied code"), 2.2);
}

void TextResultView::openCode(const QString& code) {
    if (!isOpenable(code)) return;
    Reveal::open(QUrl(code.trimmed(), QUrl::StrictMode), QStringLiteral("the link"));
}

void TextResultView::saveToNotes() {
    const QString current = text();
    if (current.isEmpty()) return;
    NotesExporter::save(current);
}

QCoro::Task<> TextResultView::saveAsFile() {
    const QString current = text();   // taken when the button is pressed
    if (current.isEmpty()) co_return;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::save;
    request.title = QStringLiteral("Save as File…");
    request.directory = Prefs::saveDirectory();
    request.suggestedName = NotesExporter::textFileName(Clock::current().now());
    request.nameFilters = {QStringLiteral("Text (*.txt)")};
    if (auto* w = window()) {
        w->raise();
        w->activateWindow();
    }
    auto asking = FileDialogPresenter::current().present(request);   // held: see TextRecognizer.cpp
    const QStringList chosen = co_await asking;
    if (chosen.isEmpty()) co_return;
    if (const std::optional<QString> why = NotesExporter::writeText(chosen.first(), current)) {
        qWarning("Framelux: could not save the text to %s: %s", qPrintable(chosen.first()), qPrintable(*why));
        Toast::show(NotesExporter::failedMessage(*why), 2.2);
    }
}

// MARK: - Controller

TextResultWindowController::TextResultWindowController(const QString& text, const QStringList& codes) {
    m_window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                        Qt::WindowMaximizeButtonHint);
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->setWindowTitle(QStringLiteral("Framelux · Extracted Text"));
    m_view = new TextResultView(text, codes, m_window);
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_window->resize(480, 400);
    m_window->installEventFilter(this);
    // The application menu's keys work here too (Ctrl+W closes it, as any
    // window of the app); Esc and the platform's other "close" keys as well.
    MainMenu::attachKeys(m_window);
    const QKeySequence menuClose(Qt::CTRL | Qt::Key_W);
    QList<QKeySequence> closeKeys{QKeySequence(Qt::Key_Escape)};
    for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::Close))
        if (!closeKeys.contains(keys) && keys != menuClose) closeKeys << keys;
    for (const QKeySequence& keys : std::as_const(closeKeys)) {
        auto* shortcut = new QShortcut(keys, m_window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, m_window, &QWidget::close);
    }
}

TextResultWindowController::~TextResultWindowController() {
    delete m_window;
}

const QList<TextResultWindowController*>& TextResultWindowController::controllers() {
    return g_controllers;
}

void TextResultWindowController::show(const QString& text, const QStringList& codes) {
    auto* controller = new TextResultWindowController(text, codes);
    QWidget* window = controller->m_window;
    if (QScreen* screen = Coords::screenUnderMouse()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    g_controllers.append(controller);
    window->show();
    window->raise();
    window->activateWindow();
}

bool TextResultWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close) windowWillClose();
    return QObject::eventFilter(watched, event);
}

void TextResultWindowController::windowWillClose() {
    if (!g_controllers.removeAll(this)) return;
    // Released once the close event has run its course.
    deleteLater();
}
