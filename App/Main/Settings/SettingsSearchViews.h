#pragma once
// The settings page's search field and its list of results.

#include "Main/Motion.h"
#include "Main/Settings/SettingInfo.h"

#include <QWidget>
#include <functional>

class KeyCap;
class QLineEdit;
class QAbstractButton;
class QVBoxLayout;
class ThemeText;

// A 260-point capsule: a magnifier, the text field ("Search settings") and,
// at the end, the key cap of the shortcut while the field is empty, else a
// clear button. Escape empties it; Return runs submit. The outline turns
// sky blue while the field has focus.
class SettingsSearchField : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSearchField(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QLineEdit* field() const { return m_field; }
    QString text() const;
    void setText(const QString& text);
    KeyCap* keyCap() const { return m_keyCap; }
    QAbstractButton* clearButton() const { return m_clear; }

signals:
    void textChanged(const QString& text);
    void submitted();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshEnd();
    QLineEdit* m_field;
    KeyCap* m_keyCap;
    QAbstractButton* m_clear;
    EasedValue m_focus{Easing::easeOut, 0.15};
    class FrameTicker* m_ticker;
};

// The results of a query: the count line over a glass list of rows, each
// opening its setting; or, with none, the empty state.
class SettingsSearchResults : public QWidget {
public:
    SettingsSearchResults(const QString& query, std::function<void(const SettingInfo&)> open,
                          QWidget* parent = nullptr);
    // Shows the results of another query in the same rows.
    void setQuery(const QString& query);
    const std::vector<SettingInfo>& results() const { return m_results; }
    // The result rows, in order (none in the empty state).
    QList<QAbstractButton*> rows() const;

private:
    std::function<void(const SettingInfo&)> m_open;
    std::vector<SettingInfo> m_results;
    QWidget* m_empty;
    ThemeText* m_emptyLine;
    ThemeText* m_count;
    QWidget* m_list;
    QVBoxLayout* m_rows;
    std::vector<QAbstractButton*> m_rowViews; // the first results.size() show
};
