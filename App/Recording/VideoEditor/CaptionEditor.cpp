#include "Recording/VideoEditor/CaptionEditor.h"

#include "Main/Brand.h"
#include "Main/GlassField.h"
#include "Main/ThemeButtons.h"
#include "Platform/Appearance.h"
#include "Platform/SystemSymbols.h"
#include "Recording/MoviePlayer.h"
#include "Recording/VideoEditor/CaptionEditorList.h"
#include "Recording/VideoEditor/VideoEditorView.h"
#include "Recording/VideoEditorModel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A label in the primary or secondary text colour of the appearance.
QLabel* themeLabel(const QString& text, const QFont& font, bool secondary) {
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    auto colour = [label, secondary] {
        QPalette pal = label->palette();
        const bool dark = Brand::isDark();
        pal.setColor(QPalette::WindowText, secondary ? Brand::secondary(dark) : Brand::primary(dark));
        label->setPalette(pal);
    };
    colour();
    QObject::connect(&Appearance::notifier(), &AppearanceNotifier::changed, label, colour);
    return label;
}

// A symbol in the secondary colour, as a fixed-size label.
QLabel* symbolLabel(const QString& symbol, int points) {
    auto* label = new QLabel;
    label->setFixedSize(points + 2, points + 2);
    label->setAlignment(Qt::AlignCenter);
    auto draw = [label, symbol, points] {
        const qreal dpr = label->devicePixelRatioF();
        QImage image = SystemSymbols::tinted(symbol, int(points * dpr), Brand::secondary(Brand::isDark()), 1.0);
        image.setDevicePixelRatio(dpr);
        label->setPixmap(QPixmap::fromImage(image));
    };
    draw();
    QObject::connect(&Appearance::notifier(), &AppearanceNotifier::changed, label, draw);
    return label;
}

// The glass look on a one-line field, with the field's own text colours.
QLineEdit* glassLine(const QString& placeholder) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    GlassField::apply(field, false);
    return field;
}

// Spaces and tabs, not line breaks, are trimmed from both ends.
bool blankFind(const QString& text) {
    for (QChar c : text)
        if (c != u' ' && c != u'\t') return false;
    return true;
}

// A hairline across the dialog.
class Divider : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Brand::withOpacity(Brand::primary(Brand::isDark()), 0.1));
    }
};

} // namespace

CaptionEditor* CaptionEditor::open(std::shared_ptr<VideoEditorModel> model, QWidget* over) {
    if (!model || !over) return nullptr;
    if (CaptionEditor* open = showing(over)) {
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* editor = new CaptionEditor(std::move(model), over->window());
    editor->show();
    editor->raise();
    editor->activateWindow();
    return editor;
}

CaptionEditor* CaptionEditor::showing(QWidget* over) {
    if (!over) return nullptr;
    for (CaptionEditor* editor : over->window()->findChildren<CaptionEditor*>(Qt::FindDirectChildrenOnly))
        if (!editor->m_saved) return editor;
    return nullptr;
}

CaptionEditor::CaptionEditor(std::shared_ptr<VideoEditorModel> model, QWidget* parent)
    : QDialog(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("captionEditor"));
    setWindowTitle(QStringLiteral("Edit Captions"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kSize);
    setSizeGripEnabled(false);

    m_list = new CaptionList(*m_model, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(new Divider);
    column->addWidget(m_list, 1);
    column->addWidget(new Divider);
    column->addWidget(makeFooter());

    // The marking starts on the line under the playhead; only later
    // changes of that line scroll the list.
    m_current = m_model->currentCaptionID();
    m_list->setCurrent(m_current);
    connect(m_model.get(), &VideoEditorModel::changed, this, [this] { follow(); });
    connect(&m_model->player(), &MoviePlayer::rateChanged, this, [this] { followRate(); });
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, [this] { update(); });
    follow();
    followRate();
    // The search has the focus at first, never a caption: following starts
    // on.
    m_find->setFocus(Qt::OtherFocusReason);
}

CaptionEditor::~CaptionEditor() = default;

QWidget* CaptionEditor::makeHeader() {
    auto* header = new QWidget;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(themeLabel(QStringLiteral("Edit Captions"), Brand::uiFont(18, QFont::Bold), false));
    titles->addWidget(themeLabel(QStringLiteral("Click a line's play button to hear it. Changes save on their own."),
                                 Brand::uiFont(11.5), true));
    m_play = new SoftButton(QStringLiteral("Play"));
    m_play->setObjectName(QStringLiteral("playPause"));
    connect(m_play, &QAbstractButton::clicked, this, [this] {
        MoviePlayer& player = m_model->player();
        if (player.rate() > 0) player.pause();
        else player.play();
    });
    QFont time = Brand::uiFont(12, QFont::DemiBold);
    time.setStyleHint(QFont::Monospace);
    m_playhead = themeLabel(VideoEditorView::timeString(0), time, false);
    m_playhead->setObjectName(QStringLiteral("playhead"));
    m_playhead->setFixedWidth(52);
    m_playhead->setAlignment(Qt::AlignCenter);
    auto* titleRow = new QHBoxLayout;
    titleRow->addLayout(titles);
    titleRow->addStretch(1);
    titleRow->addWidget(m_play, 0, Qt::AlignVCenter);
    titleRow->addWidget(m_playhead, 0, Qt::AlignVCenter);
    column->addLayout(titleRow);

    m_find = glassLine(QStringLiteral("Find"));
    m_find->setObjectName(QStringLiteral("find"));
    m_replacement = glassLine(QStringLiteral("Replace with"));
    m_replacement->setObjectName(QStringLiteral("replacement"));
    m_replaceAll = new SoftButton(QStringLiteral("Replace All"));
    m_replaceAll->setObjectName(QStringLiteral("replaceAll"));
    m_replaceAll->setEnabled(false);
    connect(m_find, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_replaceAll->setEnabled(!blankFind(text));
    });
    connect(m_replaceAll, &QAbstractButton::clicked, this, [this] { replaceAll(); });
    auto* findRow = new QHBoxLayout;
    findRow->setSpacing(8);
    findRow->addWidget(symbolLabel(QStringLiteral("magnifyingglass"), 13));
    findRow->addWidget(m_find, 1);
    findRow->addWidget(symbolLabel(QStringLiteral("arrow.right"), 12));
    findRow->addWidget(m_replacement, 1);
    findRow->addWidget(m_replaceAll);
    column->addLayout(findRow);

    m_note = themeLabel(QString(), Brand::uiFont(11), true);
    m_note->setObjectName(QStringLiteral("replaceNote"));
    m_note->hide();
    column->addWidget(m_note);
    return header;
}

QWidget* CaptionEditor::makeFooter() {
    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(14, 14, 14, 14);
    m_add = new SoftButton(QStringLiteral("Add Line at Playhead"));
    m_add->setSymbol(QStringLiteral("plus"));
    m_add->setObjectName(QStringLiteral("addLine"));
    connect(m_add, &QAbstractButton::clicked, this, [this] { addLine(); });
    m_count = themeLabel(QString(), Brand::uiFont(11), true);
    m_count->setObjectName(QStringLiteral("lineCount"));
    // The button is the dialog's own child, laid over a stand-in of its
    // capsule's size, so its glow spills over the padding unclipped.
    m_done = new GlowButton(QStringLiteral("Done"), {Brand::blue(), Brand::sky()}, this);
    m_done->setObjectName(QStringLiteral("done"));
    m_done->setFocusPolicy(Qt::NoFocus);
    connect(m_done, &QAbstractButton::clicked, this, [this] { accept(); });
    m_doneSpot = new QWidget;
    m_doneSpot->setFixedSize(m_done->sizeHint().shrunkBy(m_done->contentsMargins()));
    m_doneSpot->installEventFilter(this);
    row->addWidget(m_add, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_count, 0, Qt::AlignVCenter);
    row->addWidget(m_doneSpot, 0, Qt::AlignVCenter);
    return footer;
}

bool CaptionEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_doneSpot &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        const QRect spot(m_doneSpot->mapTo(this, QPoint()), m_doneSpot->size());
        m_done->setGeometry(spot.marginsAdded(m_done->contentsMargins()));
        m_done->raise();
    }
    return QDialog::eventFilter(watched, event);
}

void CaptionEditor::follow() {
    m_list->sync();
    const std::optional<QUuid> current = m_model->currentCaptionID();
    if (current != m_current) {
        m_current = current;
        m_list->setCurrent(current);
        // Only while playing, and never under a caption being typed in.
        if (current && m_model->player().rate() > 0 && !m_list->focusedLine()) m_list->centre(*current, true);
    }
    const QString playhead = VideoEditorView::timeString(m_model->playhead());
    if (m_playhead->text() != playhead) m_playhead->setText(playhead);
    const QString count = QStringLiteral("%1 lines").arg(m_model->captions().size());
    if (m_count->text() != count) m_count->setText(count);
}

void CaptionEditor::followRate() {
    const bool playing = m_model->player().rate() > 0;
    const QString text = playing ? QStringLiteral("Pause") : QStringLiteral("Play");
    if (m_play->text() == text && !m_play->symbol().isEmpty()) return;
    m_play->setText(text);
    m_play->setSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    m_play->updateGeometry();
}

void CaptionEditor::replaceAll() {
    const int changed = m_model->replaceInCaptions(m_find->text(), m_replacement->text());
    const QString note = changed == 0 ? QStringLiteral("Not found")
                                      : QStringLiteral("%1 line%2 changed").arg(changed).arg(changed == 1 ? "" : "s");
    m_note->setText(note);
    m_note->show();
}

void CaptionEditor::addLine() {
    const QUuid id = m_model->addCaptionAtPlayhead();
    QTimer::singleShot(100, this, [this, id] { m_list->focusLine(id); });
}

QString CaptionEditor::replaceNote() const { return m_note->isVisibleTo(this) ? m_note->text() : QString(); }

QString CaptionEditor::playheadText() const { return m_playhead->text(); }

QString CaptionEditor::countText() const { return m_count->text(); }

void CaptionEditor::done(int result) {
    // Every way out saves what was typed, without waiting for the pause.
    if (!m_saved) {
        m_saved = true;
        m_model->saveCaptions();
    }
    QDialog::done(result);
}

void CaptionEditor::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & ~Qt::KeypadModifier)) {
        m_done->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CaptionEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The sheet's material: opaque, a little off the window's backdrop.
    p.fillRect(rect(), captionSheetColor(Brand::isDark()));
}
