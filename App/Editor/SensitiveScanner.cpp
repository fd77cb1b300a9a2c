#include "Editor/SensitiveScanner.h"

namespace SensitiveScanner {
namespace {

Scan& installed() {
    static Scan scanner;
    return scanner;
}

} // namespace

QCoro::Task<QList<SensitiveHit>> scan(QImage image) {
    const Scan scanner = installed();
    if (!scanner) co_return QList<SensitiveHit>{};
    try {
        QList<SensitiveHit> hits = co_await scanner(std::move(image));
        co_return hits;
    } catch (...) {
        co_return QList<SensitiveHit>{};
    }
}

void setScanner(Scan scanner) { installed() = std::move(scanner); }

} // namespace SensitiveScanner
