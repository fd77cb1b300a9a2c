#pragma once
// "FrameluxHistoryChanged": captures were added or changed outside the
// history store (an editor saved a project, an agent saved, renamed or
// deleted a capture or changed its keep flag). The history views reload on
// it. The history store itself never posts it.

#include <QCoroTask>
#include <QObject>

class HistoryEvents : public QObject {
    Q_OBJECT
public:
    static constexpr const char* name = "FrameluxHistoryChanged";
    static HistoryEvents& shared();
    // Call on the GUI thread.
    void post() { emit historyChanged(); }
    // Posts once `work` has finished (reading a rewritten capture's text
    // again, say), without holding up the caller.
    void postAfter(QCoro::Task<> work);

signals:
    void historyChanged();
};
