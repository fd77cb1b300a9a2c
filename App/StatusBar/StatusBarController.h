#pragma once
#include <QObject>

// The status item and its menu.
class StatusBarController : public QObject {
    Q_OBJECT
public:
    StatusBarController();
    ~StatusBarController() override;
    static StatusBarController* current();
};
