#pragma once
#include <QObject>

// The History folder of capture files.
class HistoryManager : public QObject {
    Q_OBJECT
public:
    static HistoryManager& shared();
    void pruneIfNeeded();
};
