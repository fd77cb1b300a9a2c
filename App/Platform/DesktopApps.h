#pragma once
// Installed applications as the desktop knows them: the .desktop entries in
// the XDG applications folders.

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

struct DesktopApp {
    QString id;        // desktop file id without ".desktop", e.g. "org.gnome.Terminal"
    QString name;      // its Name entry
    QString entryPath; // the .desktop file
    QString exec;      // its Exec line
    QStringList mimeTypes;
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
    // The shown applications whose entries open every one of the types
    // (a "type/*" entry covers its family), by name; each once.
    std::vector<DesktopApp> forMimeTypes(const QStringList& mimeTypes) const;

    // Starts the application with the files, its Exec line's field codes
    // expanded into separate arguments (no shell is involved). False when
    // it cannot be started.
    static bool launch(const DesktopApp& app, const QStringList& files);
    // The Exec line as program and arguments for the files.
    static QStringList commandLine(const QString& exec, const QStringList& files);

private:
    QHash<QString, DesktopApp> m_byProgram;
    std::vector<DesktopApp> m_shown; // entries that open files, in search order
    QStringList m_folders;    // every folder read, subfolders included
    QByteArray m_fingerprint; // their identities and change times when read
};
