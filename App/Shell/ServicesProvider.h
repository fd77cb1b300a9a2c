#pragma once
// The desktop's "open with Framelux" service: another program's copied
// files or picture are opened in the editors. The desktop entry offers it
// as an action that starts "framelux --service", which hands the request to
// the running app.

#include <QObject>

class QMimeData;

class ServicesProvider : public QObject {
    Q_OBJECT
public:
    // Asks the desktop to refresh the entries it offers.
    static void refreshServices();

    // Opens the files on the data, else its first image. When neither
    // works and error is given, it receives "Nothing Framelux can open".
    void openWithFramelux(const QMimeData& pasteboard, const QString& userData, QString* error);
};
