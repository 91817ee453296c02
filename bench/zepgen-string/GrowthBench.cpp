// Appends with the default grow step: one unit at a time to a String beside std::u16string (both
// appending the text u"x", its length found), and
// one element at a time to an SVArray of ints beside std::vector<int> and to a VArray of ints
// (each element a heap copy) beside std::vector<std::unique_ptr<int>>; 1M, 3M and 10M of each,
// made and freed inside the timing, in interleaved rounds; and insertions in mixed orders: an
// SVArray<int> at both ends in turn, and adds at the end then as many inserts at the front,
// beside std::deque<int>, 1M, 3M and 10M; Map<int, int> adds of ascending keys then keys below
// all of them descending beside std::multimap<int, int>, 100k, 300k and 1M. Goal: ours ÷ peer
// within 3.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/BenchRounds.h"
#include "zepgen/Containers.h"
#include "zepgen/String.h"

namespace {

volatile size_t sink;

void Compare(char const* what, size_t count, std::function<void()> const& ours,
             std::function<void()> const& peer)
{
    int const rounds = 5;
    testsupport::RoundMedians const m = testsupport::InterleavedRounds(rounds, ours, peer);
    std::string const size =
        count >= 1000000 ? std::to_string(count / 1000000) + "M" : std::to_string(count / 1000) + "k";
    testsupport::PrintRatio(what, size.c_str(), m, rounds);
}

} // namespace

int main()
{
    for (size_t count : {size_t(1000000), size_t(3000000), size_t(10000000)}) {
        Compare(
            "String << u\"x\" vs u16string append(u\"x\")", count,
            [count] {
                ZEP::String text;
                for (size_t i = 0; i < count; ++i)
                    text << u"x";
                sink = text.Len();
            },
            [count] {
                std::u16string text;
                for (size_t i = 0; i < count; ++i)
                    text.append(u"x");
                sink = text.size();
            });
        Compare(
            "SVArray<int> Add vs vector push_back", count,
            [count] {
                ZEP::SVArray<int> values;
                for (size_t i = 0; i < count; ++i)
                    values.Add(static_cast<int>(i));
                sink = values.Size();
            },
            [count] {
                std::vector<int> values;
                for (size_t i = 0; i < count; ++i)
                    values.push_back(static_cast<int>(i));
                sink = values.size();
            });
        Compare(
            "VArray<int> Add vs vector<unique_ptr>", count,
            [count] {
                ZEP::VArray<int> values;
                for (size_t i = 0; i < count; ++i)
                    values.Add(static_cast<int>(i));
                sink = values.Size();
            },
            [count] {
                std::vector<std::unique_ptr<int>> values;
                for (size_t i = 0; i < count; ++i)
                    values.push_back(std::make_unique<int>(static_cast<int>(i)));
                sink = values.size();
            });
        Compare(
            "SVArray<int> front and back in turn vs deque", count,
            [count] {
                ZEP::SVArray<int> values;
                for (size_t i = 0; i < count; ++i)
                    values.Insert(static_cast<int>(i), i % 2 ? values.Size() : 0);
                sink = values.Size();
            },
            [count] {
                std::deque<int> values;
                for (size_t i = 0; i < count; ++i) {
                    if (i % 2)
                        values.push_back(static_cast<int>(i));
                    else
                        values.push_front(static_cast<int>(i));
                }
                sink = values.size();
            });
        Compare(
            "SVArray<int> adds then front inserts vs deque", count,
            [count] {
                ZEP::SVArray<int> values;
                for (size_t i = 0; i < count; ++i) {
                    if (i < count / 2)
                        values.Add(static_cast<int>(i));
                    else
                        values.Insert(static_cast<int>(i), 0);
                }
                sink = values.Size();
            },
            [count] {
                std::deque<int> values;
                for (size_t i = 0; i < count; ++i) {
                    if (i < count / 2)
                        values.push_back(static_cast<int>(i));
                    else
                        values.push_front(static_cast<int>(i));
                }
                sink = values.size();
            });
        size_t const keys = count / 10;
        Compare(
            "Map<int,int> ascending then below descending vs multimap", keys,
            [keys] {
                ZEP::Map<int, int> map;
                for (size_t i = 0; i < keys; ++i)
                    map.Add(i < keys / 2 ? static_cast<int>(i) : -static_cast<int>(i), 0);
                sink = map.Size();
            },
            [keys] {
                std::multimap<int, int> map;
                for (size_t i = 0; i < keys; ++i)
                    map.emplace(i < keys / 2 ? static_cast<int>(i) : -static_cast<int>(i), 0);
                sink = map.size();
            });
    }
    return 0;
}
