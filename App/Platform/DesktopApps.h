#pragma once
// Installed applications as the desktop knows them: the .desktop entries in
// the XDG applications folders.

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

struct DesktopApp {
    QString id;        // desktop file id without ".desktop", e.g. "org.gnome.Terminal"
    QString name;      // its Name entry
    QString entryPath; // the .desktop file
};

// The installed applications by the program their entries start (Exec or
// TryExec, resolved through PATH and symbolic links); earlier folders of
// the XDG search order win.
class DesktopAppIndex {
public:
    static DesktopAppIndex load();
    // The XDG applications folders, in search order.
    static QStringList applicationFolders();
    // The index last loaded, read again only when an applications folder
    // (or one inside it) has changed since; any thread.
    static std::shared_ptr<const DesktopAppIndex> current();
    std::optional<DesktopApp> forExecutable(const QString& executablePath) const;

private:
    QHash<QString, DesktopApp> m_byProgram;
    QStringList m_folders;    // every folder read, subfolders included
    QByteArray m_fingerprint; // their identities and change times when read
};
