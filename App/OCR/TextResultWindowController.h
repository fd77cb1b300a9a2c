#pragma once
// The "Extracted Text" window: recognised text the user can edit, copy, save
// as a file or keep as a note, above a list of the decoded codes. Every show()
// opens a new window; its controller lives in controllers() until it closes.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

// The window's content. The text lives here while the window is open; every
// action uses its current value.
class TextResultView final : public QWidget {
    Q_OBJECT
public:
    TextResultView(const QString& text, const QStringList& codes, QWidget* parent = nullptr);

    QString text() const;
    const QStringList& codes() const { return m_codes; }
    // User-perceived characters of text (grapheme clusters).
    static int characterCount(const QString& text);
    // Whether a code gets an "Open" button: a web or mail address.
    static bool isOpenable(const QString& code);

    void copyText();
    void saveToNotes();
    QCoro::Task<> saveAsFile();
    void copyCode(const QString& code);
    void openCode(const QString& code);

private:
    QWidget* makeCodesSection();
    QWidget* makeEmptyState();
    void textChanged();

    QStringList m_codes;
    QStackedWidget* m_stack = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_saveFile = nullptr;
    QPushButton* m_saveNotes = nullptr;
    QPushButton* m_copy = nullptr;
};

class TextResultWindowController final : public QObject {
    Q_OBJECT
public:
    // Opens a new window with the text and the codes and brings it forward.
    static void show(const QString& text, const QStringList& codes);

    // The controllers of all open windows, oldest first.
    static const QList<TextResultWindowController*>& controllers();

    QWidget* window() const { return m_window; }
    TextResultView* view() const { return m_view; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TextResultWindowController(const QString& text, const QStringList& codes);
    ~TextResultWindowController() override;
    void windowWillClose();

    QWidget* m_window = nullptr;
    TextResultView* m_view = nullptr;
};
