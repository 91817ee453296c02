/*
 * Tests two container behaviours. VArray::AddWithSort must put a string where it keeps a sorted
 * array sorted and return that index. Map::operator[] must throw an ErrorInfo pointer for a
 * missing key, while Find returns -1 for it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "zepgen/Containers.h"

using ZEP::String;

namespace {

ZEP::VArray<String> Strings(std::vector<char16_t const*> const& texts)
{
    ZEP::VArray<String> a;
    for (auto* t : texts)
        a.Add(t);
    return a;
}

TEST(VArray, AddWithSortPlacement)
{
    struct Case {
        std::vector<char16_t const*> before;
        char16_t const* added;
        size_t index;
    };
    // With duplicates the expected index is simply where the insert lands: 0 for b into b, and 2
    // for b into either a,b,b or b,b,c. The loop then checks only that a[index] holds the added
    // text and that the size grew by one.
    std::vector<Case> const cases = {
        {{u"b"}, u"b", 0},        {{u"a", u"b", u"b"}, u"b", 2}, {{u"b", u"b", u"c"}, u"b", 2},
        {{u"a", u"c"}, u"b", 1},  {{u"c"}, u"a", 0},             {{u"a"}, u"c", 1},
        {{}, u"a", 0},
    };
    for (auto const& c : cases) {
        auto a = Strings(c.before);
        EXPECT_EQ(a.AddWithSort(c.added), c.index) << String(c.added);
        EXPECT_EQ(a[c.index], c.added);
        EXPECT_EQ(a.Size(), c.before.size() + 1);
    }
}

TEST(Map, MissingKeyThrowsErrorObject)
{
    ZEP::Map<int, String> m("test map");
    m.Add(u"one", 1);
    EXPECT_EQ(m[u"one"], 1);
    EXPECT_EQ(m.Find(u"two"), -1);
    try {
        m[u"two"];
        FAIL() << "no throw";
    } catch (ZEP::ErrorInfo* e) {
        // The thrown pointer becomes the catch block's to free, and unique_ptr deletes it when the
        // block exits.
        std::unique_ptr<ZEP::ErrorInfo> owned(e);
        EXPECT_EQ(String(*e), u"Unable to find keyed item in map");
    }
}

} // namespace
