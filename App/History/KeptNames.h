#pragma once
// The Keep flags of the captures, as the index last published them, for
// pruning. Written by the index on the GUI thread, read by pruning from any
// thread.
//
// A capture's flag is known only when it has a record whose flag could be
// read: a capture without a record (not indexed yet, or lost with a
// damaged index) or with a flag that could not be read counts as unknown,
// and pruning deletes only captures known to be unkept.

#include <QHash>
#include <QSet>
#include <QString>
#include <mutex>

class KeptNames {
public:
    enum class Flag { unkept, kept, unknown };

    // The names of kept captures.
    static QSet<QString> snapshot() {
        std::lock_guard guard(lock());
        QSet<QString> kept;
        for (auto it = flags().constBegin(); it != flags().constEnd(); ++it)
            if (it.value() == Flag::kept) kept.insert(it.key());
        return kept;
    }
    // The names pruning may delete: records known to be unkept.
    static QSet<QString> prunable() {
        std::lock_guard guard(lock());
        QSet<QString> out;
        for (auto it = flags().constBegin(); it != flags().constEnd(); ++it)
            if (it.value() == Flag::unkept) out.insert(it.key());
        return out;
    }
    static void replace(QHash<QString, Flag> all) {
        std::lock_guard guard(lock());
        flags() = std::move(all);
        loaded() = true;
    }
    static void set(const QString& name, Flag flag) {
        std::lock_guard guard(lock());
        flags().insert(name, flag);
    }
    static void erase(const QString& name) {
        std::lock_guard guard(lock());
        flags().remove(name);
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
    static QHash<QString, Flag>& flags() {
        static QHash<QString, Flag> f;
        return f;
    }
    static bool& loaded() {
        static bool l = false;
        return l;
    }
};
