#include "Formats/PropertyList.h"

#include <gtest/gtest.h>

namespace inPropertyListTest {

TEST(PropertyList, KindsAndCheckedReads) {
    PlistValue v;
    v.insert("s", "text");
    v.insert("i", qint64(1) << 40);
    v.insert("r", 2.5);
    v.insert("b", false);
    v.insert("d", QByteArray("\0\1", 2));
    v.insert("t", QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    v.insert("a", PlistValue::Array{1, "two"});
    v.insert("s", "replaced"); // keeps its place

    QStringList keys;
    for (const auto& [k, _] : *v.dict()) keys << k;
    EXPECT_EQ(keys, (QStringList{"s", "i", "r", "b", "d", "t", "a"}));

    const PlistReader r(v, "doc");
    EXPECT_EQ(r.string("s"), "replaced");
    EXPECT_EQ(r.integer("i"), qint64(1) << 40);
    EXPECT_EQ(r.real("r"), 2.5);
    EXPECT_EQ(r.real("i"), double(qint64(1) << 40)); // integers read as reals
    EXPECT_FALSE(r.boolean("b"));
    EXPECT_EQ(r.data("d").size(), 2);
    EXPECT_EQ(r.date("t").toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(r.array("a").size(), 2u);
    EXPECT_EQ(r.optString("missing"), std::nullopt);
    EXPECT_EQ(r.optArray("missing"), nullptr);

    // Wrong kinds and missing keys throw, naming the key.
    try {
        r.integer("r");
        FAIL();
    } catch (const PlistDecodeError& e) {
        EXPECT_STREQ(e.what(), "doc.r: expected integer, found real");
    }
    EXPECT_THROW(r.string("missing"), PlistDecodeError);
    EXPECT_THROW(r.optBoolean("i"), PlistDecodeError);
    EXPECT_THROW(r.optArray("s"), PlistDecodeError);
    EXPECT_THROW(PlistReader(PlistValue(3)), PlistDecodeError);

    PlistValue w = v;
    EXPECT_EQ(w, v);
    w.insert("r", 2.0);
    EXPECT_NE(w, v);
    EXPECT_NE(PlistValue(1), PlistValue(1.0)); // kinds differ
}

} // namespace inPropertyListTest
