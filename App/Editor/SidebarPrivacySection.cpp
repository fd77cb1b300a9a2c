#include "Editor/SidebarPrivacySection.h"

#include "Editor/SensitiveScanner.h"
#include "Editor/SidebarWidgets.h"
#include "Platform/SystemColors.h"
#include "Platform/SystemSymbols.h"
#include "Platform/LabelText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* wideButton(const QString& title, const QString& symbol, QWidget* parent) {
    auto* b = new QPushButton(SystemSymbols::icon(symbol), labelText(title), parent);
    b->setFont(SidebarLook::font(11));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setAutoDefault(false);
    return b;
}

QVBoxLayout* column(QWidget* w, int spacing) {
    auto* c = new QVBoxLayout(w);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(spacing);
    return c;
}

} // namespace

QString SidebarPrivacySection::redactTitle(qsizetype hits) {
    return hits == 1 ? QStringLiteral("Redact 1 Item") : QStringLiteral("Redact %1 Items").arg(hits);
}

SidebarPrivacySection::SidebarPrivacySection(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("section.Privacy"));
    QVBoxLayout* stack = column(this, 8);
    stack->addWidget(SidebarLook::sectionTitle(QStringLiteral("Privacy"), this));
    EditorModel* m = m_model.get();

    // Scanning.
    m_scanning = new QWidget(this);
    auto* row = new QHBoxLayout(m_scanning);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new Spinner(14, m_scanning));
    auto* scanningText = new QLabel(QStringLiteral("Scanning…"), m_scanning);
    scanningText->setFont(SidebarLook::font(11));
    QPalette dim = scanningText->palette();
    dim.setColor(QPalette::WindowText, SidebarLook::secondary(dim));
    scanningText->setPalette(dim);
    row->addWidget(scanningText);
    row->addStretch(1);
    stack->addWidget(m_scanning);

    // Not scanned, or nothing found.
    m_idle = new QWidget(this);
    QVBoxLayout* idle = column(m_idle, 8);
    m_find = wideButton(QStringLiteral("Find Sensitive Data"), QStringLiteral("eye.trianglebadge.exclamationmark"), m_idle);
    m_nothingFound = SidebarLook::caption(QStringLiteral("Nothing found in this capture."), m_idle);
    idle->addWidget(m_find);
    idle->addWidget(m_nothingFound);
    stack->addWidget(m_idle);
    connect(m_find, &QPushButton::clicked, this, [m] { m->scanForSensitive(); });

    // Findings.
    m_findings = new QWidget(this);
    QVBoxLayout* findings = column(m_findings, 8);
    m_redact = wideButton(redactTitle(0), QStringLiteral("checkmark.shield.fill"), m_findings);
    m_redact->setIcon(SystemSymbols::icon(QStringLiteral("checkmark.shield.fill"), Qt::white));
    // Tinted orange, with white text.
    m_redact->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; padding: 4px; }"
                                           "QPushButton:pressed { background: %2; }")
                                .arg(SystemColors::orange().name(), SystemColors::orange().darker(120).name()));
    m_summary = SidebarLook::caption(QString(), m_findings);
    m_summary->setTextFormat(Qt::PlainText);
    m_clear = new QPushButton(QStringLiteral("Clear Marks"), m_findings);
    m_clear->setFlat(true);
    m_clear->setAutoDefault(false);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setFont(SidebarLook::font(10));
    m_clear->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; text-align: left; }")
                               .arg(SidebarLook::accent().name()));
    findings->addWidget(m_redact);
    findings->addWidget(m_summary);
    findings->addWidget(m_clear, 0, Qt::AlignLeft);
    stack->addWidget(m_findings);
    connect(m_redact, &QPushButton::clicked, this, [m] { m->redactDetected(); });
    connect(m_clear, &QPushButton::clicked, this, [m] {
        m->setSensitiveHits({});
        m->setSensitiveScanned(false);
    });

    // Always last.
    m_note = SidebarLook::caption(
        QStringLiteral("Blurs are baked into the saved project. They cannot be peeled off later."), this);
    stack->addWidget(m_note);

    connect(m, &EditorModel::changed, this, [this](EditorModel::Property p) {
        using P = EditorModel::Property;
        if (p == P::scanningSensitive || p == P::sensitiveHits || p == P::sensitiveScanned) refresh();
    });
    refresh();
}

void SidebarPrivacySection::refresh() {
    const EditorModel& m = *m_model;
    const bool scanning = m.scanningSensitive();
    const bool hits = !m.sensitiveHits().isEmpty();
    m_scanning->setVisible(scanning);
    m_idle->setVisible(!scanning && !hits);
    m_nothingFound->setVisible(m.sensitiveScanned());
    m_findings->setVisible(!scanning && hits);
    if (hits) {
        m_redact->setText(redactTitle(m.sensitiveHits().size()));
        QStringList kinds;
        for (const SensitiveHit& hit : m.sensitiveHits()) kinds << hit.kind;
        m_summary->setText(uniqueCounts(kinds));
    }
}
