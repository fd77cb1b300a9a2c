#pragma once
// Shared helpers of the test suites. Every test process runs with HOME and
// the XDG folders pointing at a fresh temporary folder.

#include <QImage>
#include <QString>
#include <functional>

namespace TestSupport {

// The temporary home of this test process.
QString home();
// A file in tests/fixtures.
QString fixture(const QString& name);
// The folder with framelux, framelux-mcp and framelux-share.
QString binFolder();
// Runs the event loop until pred() is true or timeoutMs passes.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
// Runs the event loop for ms milliseconds.
void spin(int ms);
// Whether an X server is reachable (for tests that need one).
bool haveXServer();

} // namespace TestSupport

#define REQUIRE_X_SERVER()                                                   \
    do {                                                                     \
        if (!TestSupport::haveXServer()) GTEST_SKIP() << "no X server: run through scripts/test"; \
    } while (0)
