#pragma once
// An exclusive advisory lock (flock) on a file, held while the object
// lives. Other processes, and other openings in this one, that try the
// same file are refused until it ends.

#include <QString>
#include <memory>

class FileLock {
public:
    // Takes the lock without waiting. The file is made (0600) when missing;
    // a symbolic link is refused. None when it is held elsewhere or cannot
    // be opened.
    static std::unique_ptr<FileLock> tryTake(const QString& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    explicit FileLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};
