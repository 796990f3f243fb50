// Parses one generated document of about 20 MB with CXmlDocument (8-bit and UTF-16 builds) and
// with pugixml in its minimal and its default mode, in turn over several rounds in one run, each
// side reusing its memory (pugixml its document and a buffer refilled outside the timing,
// CXmlDocument its own text and table). Prints the medians, the spread and the ratios against both
// pugixml modes; the last line compares the 8-bit build with pugixml's default mode. Goal: within 2x.
#include "xmldoc/XmlDocument.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 11;
constexpr double kTarget = 2.0;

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

using Clock = std::chrono::steady_clock;

struct Series {
    const char* name;
    std::vector<double> ms;
    double Median() const
    {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

template <typename F>
double TimeMs(F&& parse)
{
    const auto t0 = Clock::now();
    parse();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "bench_xmlparse: %s\n", what);
    std::exit(1);
}

} // namespace

int main()
{
    const std::string& bytes = Bytes();
    const std::u16string& utf16 = Utf16();
    std::printf("document: %zu bytes, %d rounds after one warm-up\n", bytes.size(), kRounds);

    std::string buffer(bytes.size(), '\0');
    pugi::xml_document pugi;
    CXmlDocument<char> narrow{std::string_view(bytes)};
    CXmlDocument<char16_t> wide{std::u16string_view(utf16)};
    const auto pugiParse = [&](unsigned options) {
        std::copy(bytes.begin(), bytes.end(), buffer.begin()); // outside the timing
        return TimeMs([&] {
            if (!pugi.load_buffer_inplace(buffer.data(), buffer.size(), options))
                Fail("pugixml failed");
        });
    };
    Series minimal{"pugixml minimal", {}}, standard{"pugixml default", {}}, ours8{"CXmlDocument 8-bit", {}},
        ours16{"CXmlDocument UTF-16", {}};
    long elements = 0;
    for (int round = -1; round < kRounds; ++round) {
        const double a = pugiParse(pugi::parse_minimal);
        const double b = TimeMs([&] {
            if (!narrow.ParseDocument())
                Fail("not well formed (8-bit)");
        });
        const double c = pugiParse(pugi::parse_default);
        const double d = TimeMs([&] {
            if (!wide.ParseDocument())
                Fail("not well formed (UTF-16)");
        });
        elements = static_cast<long>(narrow.ElementCount());
        if (round < 0)
            continue;
        minimal.ms.push_back(a);
        ours8.ms.push_back(b);
        standard.ms.push_back(c);
        ours16.ms.push_back(d);
    }
    std::printf("elements: %ld\n", elements);
    for (const Series* s : {&minimal, &standard, &ours8, &ours16}) {
        const auto [lo, hi] = std::minmax_element(s->ms.begin(), s->ms.end());
        std::printf("%-22s median %8.2f ms  (%.2f .. %.2f)  %6.0f MB/s\n", s->name, s->Median(), *lo, *hi,
                    bytes.size() / 1e3 / s->Median());
    }
    for (const Series* ours : {&ours8, &ours16})
        for (const Series* ref : {&minimal, &standard})
            std::printf("%s / %s: %.2f\n", ours->name, ref->name, ours->Median() / ref->Median());
    std::printf("ratio %.2f target %.2f\n", ours8.Median() / standard.Median(), kTarget);
    return 0;
}
