#include "Platform/MemoryPolicy.h"
#include "TestSupport.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace inMemoryPolicyTest {

namespace {

constexpr size_t kBlock = 24u << 20;

long faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

long residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * sysconf(_SC_PAGESIZE) : -1;
}

// Faults taken to make, fill and free one large block.
long faultsOfOneBlock() {
    const long before = faults();
    char* block = static_cast<char*>(std::malloc(kBlock));
    std::memset(block, 1, kBlock);
    asm volatile("" : : "r"(block) : "memory");
    std::free(block);
    return faults() - before;
}

} // namespace

TEST(MemoryPolicy, AHoldReusesFreedLargeBlocksAndGivesThemBackAfterIt) {
    // The policy is the whole process's: it runs in a child of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            MemoryPolicy::returnLargeBlocksWhenFreed();
            MemoryPolicy::setHoldLinger(200);
            const long pages = long(kBlock) / sysconf(_SC_PAGESIZE);
            bool ok = true;
            const auto check = [&](bool passed, const char* what, long value) {
                if (!passed) std::fprintf(stderr, "%s: %ld\n", what, value);
                ok = ok && passed;
            };
            // Without a hold every block is fresh pages, each a fault.
            faultsOfOneBlock();
            const long fresh = faultsOfOneBlock();
            check(fresh > pages / 2, "faults of a block without a hold", fresh);
            long held = 0;
            long kept = 0;
            {
                const MemoryPolicy::LargeBlockHold hold;
                faultsOfOneBlock();
                held = faultsOfOneBlock();
                kept = residentBytes();
            }
            check(held < pages / 10, "faults of a block used again in a hold", held);
            // Still kept right after the hold, given back once it lingered.
            check(residentBytes() > kept - long(kBlock) / 2, "resident right after the hold", residentBytes());
            const bool givenBack = TestSupport::waitUntil(
                [&] { return residentBytes() < kept - long(kBlock) * 3 / 4; }, 10000);
            check(givenBack, "resident after the linger", residentBytes());
            std::fflush(stderr);
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace inMemoryPolicyTest
