// Appends with the default grow step: one unit at a time to a String beside std::u16string (both
// appending the text u"x", its length found), and
// one element at a time to an SVArray of ints beside std::vector<int> and to a VArray of ints
// (each element a heap copy) beside std::vector<std::unique_ptr<int>>; 1M, 3M and 10M of each,
// made and freed inside the timing, in interleaved rounds. Goal: ours ÷ peer within 3.
#include <functional>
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
    std::string const size = std::to_string(count / 1000000) + "M";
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
    }
    return 0;
}
