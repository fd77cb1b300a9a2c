#include "Agent/PdfFixtures.h"
#include "Platform/Engines.h"
#include "Platform/Error.h"
#include "Platform/MovieDecoder.h"
#include "Platform/PdfPages.h"
#include "TestSupport.h"

#include <QDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace inEnginesTest {

// A module is loaded by the first use of its feature, not before.
TEST(EngineModules, AFeatureLoadsItsModuleOnFirstUse) {
    const QString pdf = TestSupport::home() + "/one.pdf";
    ASSERT_TRUE(PdfFixtures::write(pdf, {{595, 842, 0, {}}}));
    EXPECT_EQ(PdfPages::pageCount(pdf), 1);
    EXPECT_TRUE(Engines::isLoaded(Engines::Module::pdf));
    EXPECT_TRUE(QFile::exists(Engines::folder() + "/" + Engines::fileName(Engines::Module::media)));
}

// Without its module a feature fails where it is used, saying which engine
// is missing and why; features whose answer can be "none" give that. (In a
// process of its own: the modules of this one may be loaded already.)
TEST(EngineModulesDeathTest, AMissingModuleFailsWhereItIsUsedWithItsReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString pdf = TestSupport::home() + "/two.pdf";
    ASSERT_TRUE(PdfFixtures::write(pdf, {{595, 842, 0, {}}, {595, 842, 0, {}}}));
    EXPECT_EXIT(
        {
            qputenv("FRAMELUX_ENGINE_DIR", QByteArray("/nonexistent/framelux-engines"));
            if (Engines::isLoaded(Engines::Module::pdf) || Engines::isLoaded(Engines::Module::media)) std::_Exit(2);
            if (PdfPages::pageCount(pdf) != 0 || PdfPages::render(pdf, 1)) std::_Exit(3);
            try {
                (void)MovieDecoder::open(pdf);
                std::_Exit(4);
            } catch (const AppError& e) {
                if (!e.message().contains("media engine") || !e.message().contains("media.so")) std::_Exit(5);
            }
            // Asked again, it fails alike without trying again.
            try {
                (void)MovieDecoder::open(pdf);
                std::_Exit(6);
            } catch (const AppError&) {
            }
            std::_Exit(Engines::isLoaded(Engines::Module::media) ? 7 : 0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace inEnginesTest
