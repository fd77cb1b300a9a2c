#pragma once
// The file names of kept captures, as the index last published them.
// Written by the index on the GUI thread, read by pruning from any thread.

#include <QSet>
#include <QString>
#include <mutex>

class KeptNames {
public:
    static QSet<QString> snapshot() {
        std::lock_guard guard(lock());
        return names();
    }
    static void replace(QSet<QString> kept) {
        std::lock_guard guard(lock());
        names() = std::move(kept);
        loaded() = true;
    }
    // Whether the stored index has reached the snapshot yet.
    static bool isLoaded() {
        std::lock_guard guard(lock());
        return loaded();
    }

private:
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static QSet<QString>& names() {
        static QSet<QString> s;
        return s;
    }
    static bool& loaded() {
        static bool l = false;
        return l;
    }
};
