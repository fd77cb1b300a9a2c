#pragma once
// The Capture tab's "File names" card: the template field with its Reset,
// the token chips that append to it, a live example of the next capture's
// name, the "Next number" stepper (while the template counts) and the
// switch that asks for a name after every capture. Names themselves come
// from FileNamer; the card edits the keys it reads and previews its result.

#include "Main/Settings/SettingControls.h"

#include <QAbstractButton>
#include <QStringList>
#include <optional>

class QLineEdit;
class SlidingRow;
class ThemeButton;

// A token as a small capsule chip in monospaced sky-blue type.
class TokenChip : public QAbstractButton {
public:
    explicit TokenChip(const QString& token, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The example name on a faint blue capsule, cut short in the middle.
class FileNameExample : public QWidget {
public:
    explicit FileNameExample(QWidget* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as painted at the present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF textRect() const;
    QString m_text;
};

// The "Next number" value with a pair of steps, 1 to 999999.
class CounterStepper : public QWidget {
    Q_OBJECT // found in its row by findChild
public:
    explicit CounterStepper(QWidget* parent = nullptr);
    qint64 value() const;
    QAbstractButton* upButton() const { return m_up; }
    QAbstractButton* downButton() const { return m_down; }
    static constexpr qint64 minimum = 1, maximum = 999999;

private:
    void step(int by);
    void refresh();
    QLabel* m_label;
    QAbstractButton* m_up;
    QAbstractButton* m_down;
};

class FileNameCard : public SettingsCard {
    Q_OBJECT // found in the tab by findChild
public:
    explicit FileNameCard(QWidget* parent = nullptr);
    ~FileNameCard() override;

    // The chips, in order.
    static const QStringList& tokens();
    // Appends a token to the template, with one space before it; an empty
    // template starts from the effective one.
    static void insert(const QString& token);
    // The name the next capture would get, for a sample window, with the
    // stored template or the one given.
    static QString example(const std::optional<QString>& typed = std::nullopt);

    QLineEdit* templateField() const { return m_field; }
    ThemeButton* resetButton() const { return m_reset; }
    TokenChip* chip(const QString& token) const;
    FileNameExample* exampleView() const { return m_example; }
    // The stepper while its row is shown.
    CounterStepper* stepper() const;
    SlidingRow* counterPlace() const { return m_counter; }

protected:
    bool event(QEvent* e) override;

private:
    QWidget* templateEditor();
    void refresh();
    void edited(const QString& text);
    // Stores the typed template not stored yet, if any.
    void writeTyped();
    std::optional<QString> m_unwritten;
    QLineEdit* m_field = nullptr;
    ThemeButton* m_reset = nullptr;
    QList<TokenChip*> m_chips;
    FileNameExample* m_example = nullptr;
    SlidingRow* m_counter = nullptr;
};
