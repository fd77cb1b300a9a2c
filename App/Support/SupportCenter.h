#pragma once
#include <QObject>

// Messages with the support team, and feature ideas.
class SupportCenter : public QObject {
    Q_OBJECT
public:
    static SupportCenter& shared();
    void startWatching();
};
