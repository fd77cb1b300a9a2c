#pragma once
#include <QObject>

// The desktop's "open with Framelux" entry for files and clipboard images.
class ServicesProvider : public QObject {
    Q_OBJECT
public:
    // Asks the desktop to refresh the entries it offers.
    static void refreshServices();
};
