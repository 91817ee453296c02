// Writing and showing generated pages: each page of 20 KB is written into "Local Web" and sent
// to the (headless) browser, which reports it loaded. Reports the median time per page and the
// most files the folder held, which the purge of old numbers keeps bounded. And the refill of a
// form page at three sizes against a plain std::string peer doing the same work (ours ÷ peer,
// medians of interleaved rounds), whose cost per line must not grow with the page.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "framework/Navigation.h"
#include "framework/WebFormHandler.h"
#include "framework/testing/TestApp.h"
#include "testsupport/BenchRounds.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"

namespace fs = std::filesystem;

namespace {

ZEP::String Page()
{
    ZEP::String html = u"<!DOCTYPE html>\r\n<html><head><title>Scene 3</title></head><body>\r\n";
    while (html.Len() < 20 * 1024 - 40)
        html << u"<p class=\"line\">Enter the chorus, singing of the harbour and its lights.</p>\r\n";
    html << u"</body></html>\r\n";
    return html;
}

size_t FilesIn(fs::path const& folder)
{
    size_t n = 0;
    for (auto const& entry : fs::directory_iterator(folder))
        n += entry.is_regular_file();
    return n;
}

void BM_WriteAndShowTempPage(benchmark::State& state)
{
    testsupport::TempFolder dir;
    fs::create_directories(dir.Dir() / "Local Web");
    ZEP::testing::TestApp app;
    app.localWebFolder = testsupport::ZPath(dir / "Local Web");
    ZEP::String html = Page();

    std::vector<double> perPage;
    size_t most = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ZEP::String name, path;
        delete app.WriteTempPage(html, u"tmp", name, path);
        app.ShowTempPage(path);
        auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(took);
        perPage.push_back(took);
        most = std::max(most, FilesIn(dir.Dir() / "Local Web"));
    }
    app.Ui().Drain();
    std::sort(perPage.begin(), perPage.end());
    state.counters["median_ms"] = perPage[perPage.size() / 2] * 1000.0;
    state.counters["p90_ms"] = perPage[perPage.size() * 9 / 10] * 1000.0;
    state.counters["most_files"] = static_cast<double>(most);
    state.counters["shown"] = static_cast<double>(app.Ui().ShownTempPages().size());
    // At most 120 pages: the 30 a purge keeps and the 90 written until the next purge.
    if (most > 120)
        state.SkipWithError("the purge did not keep the folder bounded");
}

// The write alone, for comparison.
void BM_WriteTempPageOnly(benchmark::State& state)
{
    testsupport::TempFolder dir;
    fs::create_directories(dir.Dir() / "Local Web");
    ZEP::testing::TestApp app;
    app.localWebFolder = testsupport::ZPath(dir / "Local Web");
    ZEP::String html = Page();
    for (auto _ : state) {
        ZEP::String name, path;
        delete app.WriteTempPage(html, u"tmp", name, path);
    }
}

class RefillHandler : public ZEP::WebFormHandler {
public:
    RefillHandler()
        : WebFormHandler(u"refill_placeholder.htm", u"refill.htm")
    {
    }
    ZEP::ErrorInfo* HandleForm(StringMap&) override { return nullptr; }
};

std::string RefillPage(int64_t lines)
{
    std::string page = "<html><body>\r\n<form action=\"http://refill_placeholder.htm\">\r\n";
    for (int64_t i = 0; i < lines; ++i)
        page += i % 2
            ? "<p class=\"line\">Enter the chorus, singing of the harbour and its lights.</p>\r\n"
            : "<input type=\"text\" name=\"Line" + std::to_string(i) + "\" value=\"\" CHECKED />\r\n";
    page += "</form>\r\n</body></html>\r\n";
    return page;
}

std::string ReadAll(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Calls each line of text (without its CR LF, LF or lone CR) in turn.
template <typename F> void ForEachLine(std::string const& text, F&& f)
{
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find_first_of("\r\n", from);
        if (end == std::string::npos)
            end = text.size();
        f(std::string_view(text).substr(from, end - from));
        from = end;
        if (from < text.size() && text[from] == '\r')
            ++from;
        if (from < text.size() && text[from] == '\n')
            ++from;
    }
}

// The text of name="..." on the line, or false.
bool FieldName(std::string_view line, std::string& name)
{
    size_t at = line.find("name=\"");
    if (at == std::string_view::npos)
        return false;
    at += 6;
    size_t q = line.find('"', at);
    if (q == std::string_view::npos)
        return false;
    name.assign(line.substr(at, q - at));
    return true;
}

bool NameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

// The page's own addresses (http://name.htm) stamped with the secret, as the program stamps them.
std::string Stamp(std::string const& html, std::string const& secret)
{
    std::string out;
    out.reserve(html.size() + 1024);
    size_t copied = 0;
    for (size_t dot = html.find(".htm"); dot != std::string::npos; dot = html.find(".htm", dot + 1)) {
        size_t end = dot + 4;
        if (end < html.size() && NameChar(html[end]))
            continue;
        size_t start = dot;
        while (start > 0 && NameChar(html[start - 1]))
            --start;
        if (start < 7 || html.compare(start - 7, 7, "http://") != 0 || end - start == 4)
            continue;
        out.append(html, copied, end - copied).append("/~").append(secret);
        copied = end;
    }
    out.append(html, copied, std::string::npos);
    return out;
}

// The plain peer of the refill: the page read whole into a std::string, copied line by line
// without the marks of an earlier display, stamped and written with write(2) (not synced, as
// temporary pages are), then the written text, still in hand, has its text fields filled with
// the escaped values.
std::string PlainRefill(std::string const& path, std::string const& outPath,
                        std::unordered_map<std::string, std::string> const& values, std::string const& secret)
{
    std::string const page = ReadAll(path);
    std::string copy;
    copy.reserve(page.size() + 1024);
    bool inSelect = false;
    std::string name;
    ForEachLine(page, [&](std::string_view view) {
        std::string line(view);
        if (inSelect && line.find("</select>") != std::string::npos)
            inSelect = false;
        if (FieldName(line, name)) {
            if (values.find(name) == values.end()) {
                copy.append(line).append("\r\n");
                return;
            }
            if (line.find("select name=\"" + name) != std::string::npos)
                inSelect = true;
        }
        size_t at;
        if ((at = line.find("disabled=\"disabled\"")) != std::string::npos)
            line.erase(at, 19);
        else if ((at = line.find(" selected")) != std::string::npos &&
                 (inSelect || line.find("<option") == std::string::npos))
            line.erase(at, 9);
        else if ((at = line.find("CHECKED")) != std::string::npos)
            line.erase(at, 7);
        else if (line.find("value=\"") == std::string::npos &&
                 line.find("<div id=\"webformerror\">") != std::string::npos)
            return;
        copy.append(line).append("\r\n");
    });
    std::string stamped = Stamp(copy, secret);
    size_t const htmlEnd = stamped.find("</html>");
    if (htmlEnd != std::string::npos)
        stamped.resize(htmlEnd + 7);
    int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, stamped.data(), stamped.size()) != static_cast<ssize_t>(stamped.size()))
        std::abort();
    ::close(fd);

    std::string const& written = stamped;
    std::string filled;
    filled.reserve(written.size() + 1024);
    ForEachLine(written, [&](std::string_view line) {
        auto v = FieldName(line, name) ? values.find(name) : values.end();
        size_t at = v == values.end() || line.find("type=\"text\"") == std::string_view::npos
            ? std::string_view::npos
            : line.find("value=\"");
        size_t q = at == std::string_view::npos ? at : line.find('"', at + 7);
        if (q == std::string_view::npos) {
            filled.append(line).append("\r\n");
            return;
        }
        filled.append(line.substr(0, at + 7));
        for (char c : v->second)
            switch (c) {
            case '&':
                filled += "&amp;";
                break;
            case '<':
                filled += "&lt;";
                break;
            case '>':
                filled += "&gt;";
                break;
            case '"':
                filled += "&quot;";
                break;
            case '\'':
                filled += "&#39;";
                break;
            default:
                filled += c;
            }
        filled.append(line.substr(q)).append("\r\n");
    });
    return filled;
}

// A form page of state.range(0) lines refilled as the first refill after a submission refills it:
// a copy without the marks of an earlier display written as a temporary page, then the copy's
// text in hand filled from the submitted values; against the plain peer above, in interleaved
// rounds.
void BM_RefillFormPage(benchmark::State& state)
{
    testsupport::TempFolder dir;
    fs::create_directories(dir.Dir() / "Local Web");
    ZEP::testing::TestApp app;
    app.localWebFolder = testsupport::ZPath(dir / "Local Web");
    testsupport::WriteFile(dir / "form.htm", RefillPage(state.range(0)));
    std::string const formPath = dir / "form.htm";
    std::string const peerPath = (dir.Dir() / "Local Web" / "peer.htm").string();
    RefillHandler handler;
    ZEP::WebFormHandler::StringMap values("values");
    values.Add(u"Line0", u"Juliet");
    std::unordered_map<std::string, std::string> const plainValues{{"Line0", "Juliet"}};
    std::string const secret = ZEP::ToStdUTF8(ZEP::MakePageSecret());

    auto ours = [&] {
        ZEP::String path = testsupport::ZPath(dir / "form.htm");
        ZEP::String copy;
        if (!handler.ClearFormState(path, values, &copy))
            std::abort();
        benchmark::DoNotOptimize(ZEP::WebFormHandler::FillTemplate(copy, values, ZEP::String()));
    };
    auto peer = [&] { benchmark::DoNotOptimize(PlainRefill(formPath, peerPath, plainValues, secret)); };
    int const rounds = 7;
    testsupport::RoundMedians m;
    for (auto _ : state)
        m = testsupport::InterleavedRounds(rounds, ours, peer);
    state.counters["ours_ms"] = m.ours * 1000;
    state.counters["peer_ms"] = m.peer * 1000;
    state.counters["ours/peer"] = m.Ratio();
    state.counters["ours_ns_per_line"] = m.ours * 1e9 / static_cast<double>(state.range(0));
    ZEP::WebFormHandler::ClearFormHandlers();
}

} // namespace

BENCHMARK(BM_RefillFormPage)
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_WriteTempPageOnly)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// Each page also waits for the browser to report the previous one as loaded (the headless
// browser reports at once, on its own message thread).
BENCHMARK(BM_WriteAndShowTempPage)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
