#include "platform/CodePage.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace codepage {
namespace {

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (ok())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// Runs iconv over the whole input; on an undecodable unit calls onBad(out) and skips `skip` bytes.
template <typename OnBad>
bool Convert(Converter& cv, const char* in, size_t inLeft, size_t skip, std::string& out, OnBad onBad)
{
    char* src = const_cast<char*>(in);
    std::vector<char> buf(4096);
    while (inLeft > 0) {
        char* dst = buf.data();
        size_t dstLeft = buf.size();
        size_t r = iconv(cv.get(), &src, &inLeft, &dst, &dstLeft);
        out.append(buf.data(), buf.size() - dstLeft);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            if (errno == EILSEQ || errno == EINVAL) {
                onBad(out);
                size_t n = std::min(skip, inLeft);
                src += n;
                inLeft -= n;
                iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);
                continue;
            }
            return false;
        }
    }
    char* dst = buf.data();
    size_t dstLeft = buf.size();
    iconv(cv.get(), nullptr, nullptr, &dst, &dstLeft);
    out.append(buf.data(), buf.size() - dstLeft);
    return true;
}

} // namespace

bool IsSupported(const char* name)
{
    Converter cv("UTF-16LE", name);
    return cv.ok();
}

QString ToUnicode(const char* data, size_t size, const char* codePage, bool* lossy)
{
    if (lossy)
        *lossy = false;
    if (size == 0)
        return QString();
    Converter cv("UTF-16LE", codePage);
    if (!cv.ok()) {
        if (lossy)
            *lossy = true;
        return QString::fromLatin1(data, static_cast<qsizetype>(size));
    }
    std::string out;
    Convert(cv, data, size, 1, out, [&](std::string& o) {
        o.append("\xFD\xFF", 2);
        if (lossy)
            *lossy = true;
    });
    return QString(reinterpret_cast<const QChar*>(out.data()), static_cast<qsizetype>(out.size() / 2));
}

std::string FromUnicode(const QString& text, const char* codePage, bool* lossy)
{
    if (lossy)
        *lossy = false;
    if (text.isEmpty())
        return std::string();
    Converter cv(codePage, "UTF-16LE");
    if (!cv.ok()) {
        if (lossy)
            *lossy = true;
        return text.toLatin1().toStdString();
    }
    std::string out;
    const char* in = reinterpret_cast<const char*>(text.utf16());
    const size_t bytes = static_cast<size_t>(text.size()) * 2;
    Convert(cv, in, bytes, 2, out, [&](std::string& o) {
        o.push_back('?');
        if (lossy)
            *lossy = true;
    });
    return out;
}

} // namespace codepage
