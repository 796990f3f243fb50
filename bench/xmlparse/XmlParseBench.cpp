// Parses one generated document of about 20 MB with CXmlDocument (8-bit and UTF-16 builds) and
// with pugixml in the same run, and prints the time ratio against pugixml. Goal: within 2x.
#include "xmldoc/XmlDocument.h"

#include <QString>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <pugixml.hpp>
#include <string>

namespace {

// A catalogue-like document: nested elements, attributes, text with references, CDATA,
// comments and Chinese text, repeated up to the wanted size.
std::string Generate(size_t bytes)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<api>\r\n";
    for (int p = 0; s.size() < bytes; ++p) {
        s += "\t<Platform name=\"android\">\r\n\t<dll name=\"插件\">\r\n\t\t<namespace name=\"ns" + std::to_string(p) + "\">\r\n";
        for (int f = 0; f < 50; ++f) {
            const std::string n = std::to_string(f);
            s += "\t\t\t\t<function name=\"fn" + n + "\" kind='1' flags=\"a &amp; b\">\r\n";
            s += "\t\t\t\t<pram>(字符串)</pram>\r\n";
            s += "\t\t\t\t<example>\r\n\t\t\t\t\t\t函数原型:|fn" + n + "(x, y)\r\n\t\t\t\t\t\t函数说明:|returns x &lt; y &amp;&amp; y &gt; 0"
                 "\r\n\t\t\t\t\t\t调用例子:|<![CDATA[if fn" + n + "(1, 2) then print(\"<ok>\") end]]>\r\n\t\t\t\t</example>\r\n";
            s += "\t\t\t<!-- function " + n + " -->\r\n\t\t\t</function>\r\n";
        }
        s += "\t\t</namespace>\r\n\t</dll>\r\n\t</Platform>\r\n";
    }
    s += "</api>\r\n";
    return s;
}

const std::string& Bytes()
{
    static const std::string bytes = Generate(20u << 20);
    return bytes;
}

const std::u16string& Utf16()
{
    static const std::u16string text = [] {
        const QString q = QString::fromUtf8(Bytes().data(), static_cast<qsizetype>(Bytes().size()));
        return std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), static_cast<size_t>(q.size()));
    }();
    return text;
}

// Each benchmark times the parse alone: the text is in memory beforehand (pugixml parses a fresh
// copy in place, made outside the timed part; CXmlDocument reparses its own text, reusing its table).
void BM_Pugixml(benchmark::State& state)
{
    const std::string& bytes = Bytes();
    std::string buffer(bytes.size(), '\0');
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(bytes.begin(), bytes.end(), buffer.begin());
        pugi::xml_document doc;
        state.ResumeTiming();
        const pugi::xml_parse_result r = doc.load_buffer_inplace(buffer.data(), buffer.size());
        if (!r)
            state.SkipWithError("pugixml failed");
        benchmark::DoNotOptimize(doc.first_child());
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

template <typename Ch>
void ParseLoop(benchmark::State& state, std::basic_string_view<Ch> text)
{
    CXmlDocument<Ch> doc(text);
    for (auto _ : state) {
        if (!doc.ParseDocument())
            state.SkipWithError("not well formed");
        benchmark::DoNotOptimize(doc.ElementCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes().size()));
}

void BM_CXmlDocumentA(benchmark::State& state)
{
    ParseLoop<char>(state, Bytes());
}

void BM_CXmlDocumentW(benchmark::State& state)
{
    ParseLoop<char16_t>(state, Utf16());
}

BENCHMARK(BM_Pugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CXmlDocumentA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CXmlDocumentW)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("document: %zu bytes\n", Bytes().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ref = reporter.times.find("BM_Pugixml");
    if (ref == reporter.times.end() || ref->second <= 0)
        return 0;
    for (const auto& [name, t] : reporter.times)
        if (name != ref->first)
            std::printf("ratio %s / pugixml: %.2f (goal <= 2.00)\n", name.c_str(), t / ref->second);
    benchmark::Shutdown();
    return 0;
}
