#pragma once
// Collects the "Framelux: ..." messages the app logs while it lives, for tests that observe
// entry points which only announce themselves (editors, main window).

#include <QStringList>
#include <QtGlobal>

class LogCapture {
public:
    LogCapture() { s_current = this; m_previous = qInstallMessageHandler(&LogCapture::handler); }
    ~LogCapture() { qInstallMessageHandler(m_previous); s_current = nullptr; }
    const QStringList& lines() const { return m_lines; }
    bool contains(const QString& text) const { return m_lines.contains(text); }
    void clear() { m_lines.clear(); }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg) {
        if (s_current && msg.startsWith(QLatin1String("Framelux: "))) s_current->m_lines << msg;
    }
    static inline LogCapture* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};
