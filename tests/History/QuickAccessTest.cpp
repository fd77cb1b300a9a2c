#include "History/QuickAccessManager.h"

#include <gtest/gtest.h>

namespace inQuickAccessTest {

TEST(QuickAccessPanelSize, FitsTheThumbnailIntoTheBoxOfTheSizeSetting) {
    auto item = [](int w, int h) {
        QAItem i;
        if (w >= 0) i.thumbnail = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        return i;
    };
    struct Case { QAOSize setting; int w, h; QSizeF expected; };
    const Case cases[] = {
        {QAOSize::medium, 2560, 1600, {280, 175}},
        {QAOSize::medium, 100, 10, {280, 70}},   // enlarged, then at least 70 high
        {QAOSize::medium, 10, 100, {100, 190}},  // at least 100 wide
        {QAOSize::medium, -1, -1, {280, 161.5}}, // no thumbnail (a movie)
        {QAOSize::small, -1, -1, {190, 110.5}},
        {QAOSize::large, -1, -1, {380, 221}},
        {QAOSize::large, 760, 260, {380, 130}},
    };
    for (const Case& c : cases) {
        const QSizeF s = QAPanel::sizeFor(item(c.w, c.h), c.setting);
        EXPECT_DOUBLE_EQ(s.width(), c.expected.width()) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(s.height(), c.expected.height()) << c.w << "x" << c.h;
    }
}

} // namespace inQuickAccessTest
