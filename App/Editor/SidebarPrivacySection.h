#pragma once
// The inspector's "Privacy" section: scan the capture for sensitive text,
// see what was found, blur it all in one step or dismiss the marks. Exactly
// one of three blocks shows between the title and the closing note:
// scanning, the scan button (with "Nothing found in this capture." after a
// scan that found nothing), or the findings.

#include "Editor/EditorModel.h"

#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;

class SidebarPrivacySection : public QWidget {
    Q_OBJECT
public:
    SidebarPrivacySection(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);

    QWidget* scanningRow() const { return m_scanning; }
    QPushButton* findButton() const { return m_find; }
    QLabel* nothingFoundLabel() const { return m_nothingFound; }
    QWidget* findingsBlock() const { return m_findings; }
    QPushButton* redactButton() const { return m_redact; }
    QLabel* summaryLabel() const { return m_summary; }
    QPushButton* clearButton() const { return m_clear; }
    QLabel* noteLabel() const { return m_note; }

    // "Redact 1 Item", "Redact 3 Items".
    static QString redactTitle(qsizetype hits);

private:
    void refresh();

    std::shared_ptr<EditorModel> m_model;
    QWidget* m_scanning = nullptr;
    QWidget* m_idle = nullptr;
    QPushButton* m_find = nullptr;
    QLabel* m_nothingFound = nullptr;
    QWidget* m_findings = nullptr;
    QPushButton* m_redact = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_clear = nullptr;
    QLabel* m_note = nullptr;
};
