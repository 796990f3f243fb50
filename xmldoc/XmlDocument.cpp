#include "xmldoc/XmlDocument.h"

#include "platform/CodePage.h"
#include "xmldoc/XmlEntities.h"

#include <QString>
#include <climits>
#include <cstring>
#include <type_traits>

namespace {

template <typename Ch>
inline unsigned U(Ch c)
{
    return static_cast<std::make_unsigned_t<Ch>>(c);
}

inline bool IsWs(unsigned c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Characters that end a tag name.
inline bool IsNameEnd(unsigned c)
{
    switch (c) {
    case '\t': case '\n': case '\r': case ' ': case '!': case '"': case '\'': case '/':
    case ';': case '<': case '=': case '>': case '?': case '\\':
        return true;
    default:
        return false;
    }
}

// Characters that end a bare word inside a start tag.
inline bool IsWordEnd(unsigned c)
{
    return IsWs(c) || c == '/' || c == '=' || c == '>' || c == '?';
}

// A letter, ":", "_" or anything above "`" (every non-ASCII character included) begins a start tag.
inline bool BeginsStartTag(unsigned c)
{
    return (c >= 'A' && c <= 'Z') || c == ':' || c == '_' || c > '`';
}

inline unsigned FoldAscii(unsigned c)
{
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

template <typename Ch>
std::basic_string<Ch> Lit(const char* s)
{
    std::basic_string<Ch> out;
    for (; *s; ++s)
        out.push_back(static_cast<Ch>(static_cast<unsigned char>(*s)));
    return out;
}

template <typename Ch>
bool SameName(const Ch* a, size_t na, const Ch* b, size_t nb, bool ignoreCase)
{
    if (na != nb)
        return false;
    if (!ignoreCase)
        return std::char_traits<Ch>::compare(a, b, na) == 0;
    for (size_t i = 0; i < na; ++i)
        if (FoldAscii(U(a[i])) != FoldAscii(U(b[i])))
            return false;
    return true;
}

template <typename Ch>
bool EqualsAsciiNoCase(std::basic_string_view<Ch> s, const char* ascii)
{
    const size_t n = std::strlen(ascii);
    if (s.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (FoldAscii(U(s[i])) != FoldAscii(static_cast<unsigned char>(ascii[i])))
            return false;
    return true;
}

// Index of the first c in [from, end), or -1.
template <typename Ch>
int FindChar(const Ch* p, int from, int end, Ch c)
{
    if (from >= end)
        return -1;
    if constexpr (sizeof(Ch) == 1) {
        const void* hit = std::memchr(p + from, static_cast<unsigned char>(c), static_cast<size_t>(end - from));
        return hit ? static_cast<int>(static_cast<const Ch*>(hit) - p) : -1;
    } else {
        for (int i = from; i < end; ++i)
            if (p[i] == c)
                return i;
        return -1;
    }
}

// Index of the ">" that ends `close` (e.g. "-->") with the whole sequence at or after `from`.
template <typename Ch>
int FindClose(const Ch* p, int from, int end, const char* close)
{
    const int n = static_cast<int>(std::strlen(close));
    for (int i = FindChar(p, from + n - 1, end, Ch('>')); i >= 0; i = FindChar(p, i + 1, end, Ch('>'))) {
        bool ok = true;
        for (int k = 0; k < n - 1 && ok; ++k)
            ok = U(p[i - (n - 1) + k]) == static_cast<unsigned char>(close[k]);
        if (ok)
            return i;
    }
    return -1;
}

enum class NodeKind { End, Error, StartTag, EmptyTag, EndTag, Text, CData, PI, Comment, Doctype };

struct Node {
    NodeKind kind = NodeKind::End;
    int start = 0;
    int end = 0;  // one past the node
    int nameStart = 0;
    int nameLen = 0;
};

// Produces one node at a time from a start offset up to `len`. Markup errors are written to
// `log` (when given) as result-log entries and reported as error nodes.
template <typename Ch>
class Scanner {
public:
    Scanner(const Ch* p, int len, int pos, std::basic_string<Ch>* log) : p_(p), len_(len), pos_(pos), log_(log) {}

    int Pos() const { return pos_; }

    Node Next()
    {
        Node n;
        n.start = pos_;
        if (pos_ >= len_) {
            n.kind = NodeKind::End;
            return n;
        }
        if (p_[pos_] != Ch('<')) {
            const int i = FindChar(p_, pos_, len_, Ch('<'));
            pos_ = i < 0 ? len_ : i;
            n.kind = NodeKind::Text;
            n.end = pos_;
            return n;
        }
        const int start = pos_;
        if (start + 1 >= len_)
            return Unterminated(n, "tag");
        const unsigned c = U(p_[start + 1]);
        if (c == '/') {
            const int gt = FindChar(p_, start + 2, len_, Ch('>'));
            if (gt < 0)
                return Unterminated(n, "end_tag");
            n.kind = NodeKind::EndTag;
            n.nameStart = start + 2;
            n.nameLen = NameEnd(start + 2) - n.nameStart;
            return Finish(n, gt + 1);
        }
        if (c == '?') {
            const int gt = FindClose(p_, start + 2, len_, "?>");
            if (gt < 0)
                return Unterminated(n, "processing_instruction");
            n.kind = NodeKind::PI;
            n.nameStart = start + 2;
            n.nameLen = NameEnd(start + 2) - n.nameStart;
            return Finish(n, gt + 1);
        }
        if (c == '!') {
            if (start + 2 >= len_)
                return Unterminated(n, "tag");
            const unsigned c2 = U(p_[start + 2]);
            if (c2 == '-') {
                if (start + 3 >= len_ || p_[start + 3] != Ch('-'))
                    return SkipError(n, "comment_tag_syntax");
                const int gt = FindClose(p_, start + 4, len_, "-->");
                if (gt < 0)
                    return Unterminated(n, "comment");
                n.kind = NodeKind::Comment;
                return Finish(n, gt + 1);
            }
            if (c2 == '[') {
                if (start + 3 >= len_ || p_[start + 3] != Ch('C'))
                    return SkipError(n, "cdata_section_syntax");
                const int gt = FindClose(p_, start + 3, len_, "]]>");
                if (gt < 0)
                    return Unterminated(n, "cdata_section");
                n.kind = NodeKind::CData;
                return Finish(n, gt + 1);
            }
            if (c2 == 'D')
                return Doctype(n);
            return SkipError(n, "exclamation_tag_syntax");
        }
        if (!BeginsStartTag(c))
            return SkipError(n, "first_tag_syntax");
        const int nameEnd = NameEnd(start + 1);
        // The tag ends at the first ">" outside a quoted value; a quote opens a value only
        // after "=", so a stray quote cannot swallow the rest of the document.
        unsigned lastNonWs = 0;
        int i = nameEnd;
        for (; i < len_; ++i) {
            const unsigned ch = U(p_[i]);
            if (ch == '>')
                break;
            if ((ch == '"' || ch == '\'') && lastNonWs == '=') {
                const int q = FindChar(p_, i + 1, len_, p_[i]);
                if (q < 0) {
                    i = len_;
                    break;
                }
                i = q;
                lastNonWs = ch;
                continue;
            }
            if (!IsWs(ch))
                lastNonWs = ch;
        }
        if (i >= len_)
            return Unterminated(n, "start_tag");
        n.kind = p_[i - 1] == Ch('/') ? NodeKind::EmptyTag : NodeKind::StartTag;
        n.nameStart = start + 1;
        n.nameLen = nameEnd - n.nameStart;
        return Finish(n, i + 1);
    }

private:
    int NameEnd(int i) const
    {
        while (i < len_ && !IsNameEnd(U(p_[i])))
            ++i;
        return i;
    }

    Node& Finish(Node& n, int end)
    {
        pos_ = end;
        n.end = end;
        return n;
    }

    void Log(const char* word, const char* type, int offset)
    {
        if (!log_)
            return;
        if (type) {
            const auto t = Lit<Ch>(type);
            CXmlDocument<Ch>::AddResult(*log_, kXmlResType, word, std::basic_string_view<Ch>(t), offset);
        } else {
            CXmlDocument<Ch>::AddResult(*log_, 0, word, std::nullopt, offset);
        }
    }

    Node& Unterminated(Node& n, const char* type)
    {
        Log("unterminated_tag_syntax", type, n.start);
        n.kind = NodeKind::Error;
        return Finish(n, len_);
    }

    Node& SkipError(Node& n, const char* word)
    {
        Log(word, nullptr, n.start);
        const int gt = FindChar(p_, n.start + 1, len_, Ch('>'));
        n.kind = NodeKind::Error;
        return Finish(n, gt < 0 ? len_ : gt + 1);
    }

    // A document type ends at its ">"; quoted strings and a bracketed internal subset
    // (with its comments and processing instructions) belong to it.
    Node& Doctype(Node& n)
    {
        bool subset = false;
        bool error = false;
        int i = n.start + 2;
        while (i < len_) {
            const unsigned c = U(p_[i]);
            if (c == '"' || c == '\'') {
                const int q = FindChar(p_, i + 1, len_, p_[i]);
                if (q < 0)
                    break;
                i = q + 1;
                continue;
            }
            if (!subset) {
                if (c == '[')
                    subset = true;
                else if (c == '>') {
                    n.kind = error ? NodeKind::Error : NodeKind::Doctype;
                    return Finish(n, i + 1);
                }
            } else if (c == ']') {
                subset = false;
            } else if (c == '<' && i + 1 < len_ && p_[i + 1] == Ch('!')) {
                if (i + 3 < len_ && p_[i + 2] == Ch('-') && p_[i + 3] == Ch('-')) {
                    const int gt = FindClose(p_, i + 4, len_, "-->");
                    if (gt < 0)
                        break;
                    i = gt + 1;
                    continue;
                }
                const unsigned c2 = i + 2 < len_ ? U(p_[i + 2]) : 0;
                if (!((c2 >= 'A' && c2 <= 'Z') || (c2 >= 'a' && c2 <= 'z'))) {
                    Log("doctype_tag_syntax", nullptr, i);
                    error = true;
                }
                i += 2;
                continue;
            } else if (c == '<' && i + 1 < len_ && p_[i + 1] == Ch('?')) {
                const int gt = FindClose(p_, i + 2, len_, "?>");
                if (gt < 0)
                    break;
                i = gt + 1;
                continue;
            }
            ++i;
        }
        return Unterminated(n, "document_type");
    }

    const Ch* p_;
    int len_;
    int pos_;
    std::basic_string<Ch>* log_;
};

// Cuts trailing path syntax off a name argument; nullopt when it can match nothing
// (it begins with "/" or its bracketed part is malformed).
template <typename Ch>
std::optional<std::basic_string_view<Ch>> CutPathName(std::basic_string_view<Ch> name)
{
    if (!name.empty() && name[0] == Ch('/'))
        return std::nullopt;
    size_t cut = 0;
    while (cut < name.size()) {
        const unsigned c = U(name[cut]);
        if (c == ' ' || c == '/' || c == '=' || c == '[' || c == ']')
            break;
        ++cut;
    }
    bool open = false;
    for (size_t i = cut; i < name.size(); ++i) {
        if (name[i] == Ch('[')) {
            if (open)
                return std::nullopt;
            open = true;
        } else if (name[i] == Ch(']')) {
            if (!open)
                return std::nullopt;
            open = false;
        }
    }
    if (open)
        return std::nullopt;
    return name.substr(0, cut);
}

// Where an attribute stands in a start tag (or a processing instruction).
struct AttrWalk {
    bool found = false;
    int valueStart = 0;  // the value without quotes
    int valueEnd = 0;
    int tokenStart = 0;  // the value token with its quotes
    int tokenEnd = 0;
    int appendAt = 0;    // just after the last attribute (or the name)
};

// Walks the tokens after a tag name starting at `i`: quoted strings, "=", bare words. A bare
// word directly followed by "=" names an attribute whose value is the next token. Stops at
// ">", "/" or "?" outside a value.
template <typename Ch>
AttrWalk WalkAttributes(const Ch* p, int len, int i, std::basic_string_view<Ch> name, bool ignoreCase)
{
    AttrWalk w;
    w.appendAt = i;
    while (i < len) {
        while (i < len && IsWs(U(p[i])))
            ++i;
        if (i >= len)
            break;
        const unsigned c = U(p[i]);
        if (c == '>' || c == '/' || c == '?')
            break;
        if (c == '"' || c == '\'') {
            const int q = FindChar(p, i + 1, len, p[i]);
            i = q < 0 ? len : q + 1;
            w.appendAt = i;
            continue;
        }
        if (c == '=') {
            ++i;
            continue;
        }
        const int ws = i;
        while (i < len && !IsWordEnd(U(p[i])))
            ++i;
        const int we = i;
        if (i < len && p[i] == Ch('=')) {
            ++i;
            while (i < len && IsWs(U(p[i])))
                ++i;
            const int ts = i;
            int vs, ve, te;
            if (i < len && (p[i] == Ch('"') || p[i] == Ch('\''))) {
                const int q = FindChar(p, i + 1, len, p[i]);
                vs = i + 1;
                ve = q < 0 ? len : q;
                te = q < 0 ? len : q + 1;
            } else {
                // An unquoted value ends at white space or ">", and before the "/" of "/>".
                vs = i;
                while (i < len && !IsWs(U(p[i])) && p[i] != Ch('>') && !(p[i] == Ch('/') && i + 1 < len && p[i + 1] == Ch('>')))
                    ++i;
                ve = te = i;
            }
            i = te;
            w.appendAt = te;
            if (SameName(p + ws, static_cast<size_t>(we - ws), name.data(), name.size(), ignoreCase)) {
                w.found = true;
                w.valueStart = vs;
                w.valueEnd = ve;
                w.tokenStart = ts;
                w.tokenEnd = te;
                return w;
            }
        } else {
            w.appendAt = we;
        }
    }
    return w;
}

template <typename Ch>
void AppendCodePoint(std::basic_string<Ch>& out, char32_t cp)
{
    if constexpr (sizeof(Ch) == 2) {
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<Ch>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<Ch>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<Ch>(cp));
        }
    } else {
        if (cp < 0x80) {
            out.push_back(static_cast<Ch>(cp));
            return;
        }
        const std::string bytes = codepage::FromUnicode(QString::fromUcs4(&cp, 1), codepage::kSystem);
        out.append(bytes.begin(), bytes.end());
    }
}

// "&" starting a well-formed reference: "&", a name-start character, name characters, ";".
template <typename Ch>
size_t ReferenceLength(std::basic_string_view<Ch> t, size_t i)
{
    const auto startChar = [](unsigned c) {
        return c == '#' || c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
    };
    const auto nameChar = [](unsigned c) {
        return c == '-' || c == '.' || (c >= '0' && c <= '9') || c == ':' || c == '_' || (c >= 'A' && c <= 'Z') ||
               (c >= 'a' && c <= 'z') || c >= 0x80;
    };
    size_t k = i + 1;
    if (k >= t.size() || !startChar(U(t[k])))
        return 0;
    ++k;
    while (k < t.size() && nameChar(U(t[k])))
        ++k;
    if (k >= t.size() || t[k] != Ch(';'))
        return 0;
    return k + 1 - i;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Table

template <typename Ch>
void CXmlDocument<Ch>::Table::Reserve(int minCapacity)
{
    if (minCapacity <= capacity)
        return;
    const size_t nBlocks = (static_cast<size_t>(minCapacity) + 0xFFFF) >> 16;
    if (blocks.capacity() < nBlocks)
        blocks.reserve(2 * (nBlocks - 1) + 4);
    blocks.resize(nBlocks);
    sizes.resize(nBlocks, 0);
    for (size_t b = 0; b < nBlocks; ++b) {
        const int want = std::min(0x10000, minCapacity - static_cast<int>(b << 16));
        if (sizes[b] >= want)
            continue;
        auto block = std::make_unique<XmlElemPos[]>(static_cast<size_t>(want));
        if (blocks[b])
            std::copy(blocks[b].get(), blocks[b].get() + sizes[b], block.get());
        blocks[b] = std::move(block);
        sizes[b] = want;
    }
    capacity = minCapacity;
}

template <typename Ch>
void CXmlDocument<Ch>::Table::Clear()
{
    blocks.clear();
    blocks.shrink_to_fit();
    sizes.clear();
    capacity = 0;
}

template <typename Ch>
int CXmlDocument<Ch>::NewRecord()
{
    if (m_iPosFree >= m_table.capacity) {
        // Grow by half, but never by more than one block at a time.
        const int lastBlock = (m_table.capacity - 1) >> 16;
        const long long limit = static_cast<long long>(lastBlock + 2) << 16;
        long long cap = static_cast<long long>(m_iPosFree) + m_iPosFree / 2;
        cap = std::min(cap, limit);
        cap = std::max(cap, static_cast<long long>(m_iPosFree) + 1);
        m_table.Reserve(static_cast<int>(std::min<long long>(cap, INT_MAX)));
    }
    const int i = m_iPosFree++;
    Rec(i) = XmlElemPos{};
    return i;
}

template <typename Ch>
void CXmlDocument<Ch>::LinkLastChild(int parent, int elem)
{
    XmlElemPos& par = Rec(parent);
    XmlElemPos& e = Rec(elem);
    e.iElemParent = parent;
    e.iElemNext = 0;
    if (par.iElemChild == 0) {
        par.iElemChild = elem;
        e.iElemPrev = elem;
        e.nFlags |= kXmlPosFirstChild;
    } else {
        XmlElemPos& first = Rec(par.iElemChild);
        const int last = first.iElemPrev;
        Rec(last).iElemNext = elem;
        e.iElemPrev = last;
        first.iElemPrev = elem;
        e.nFlags &= ~kXmlPosFirstChild;
    }
}

template <typename Ch>
void CXmlDocument<Ch>::LinkAfter(int ref, int elem)
{
    const int parent = Rec(ref).iElemParent;
    const int next = Rec(ref).iElemNext;
    XmlElemPos& e = Rec(elem);
    e.iElemParent = parent;
    e.iElemPrev = ref;
    e.iElemNext = next;
    e.nFlags &= ~kXmlPosFirstChild;
    Rec(ref).iElemNext = elem;
    if (next)
        Rec(next).iElemPrev = elem;
    else
        Rec(Rec(parent).iElemChild).iElemPrev = elem;
}

// ---------------------------------------------------------------------------------------------
// Construction and parsing

template <typename Ch>
CXmlDocument<Ch>::CXmlDocument()
{
    SetDocument();
}

template <typename Ch>
CXmlDocument<Ch>::CXmlDocument(StringView text)
{
    SetDocument(text);
}

template <typename Ch>
CXmlDocument<Ch>::~CXmlDocument() = default;

template <typename Ch>
bool CXmlDocument<Ch>::SetDocument()
{
    m_strDoc.clear();
    m_strResult.clear();
    m_table.Clear();
    return ParseDocument();
}

template <typename Ch>
bool CXmlDocument<Ch>::SetDocument(StringView text)
{
    m_strDoc.assign(text.data(), text.size());
    m_strResult.clear();
    return ParseDocument();
}

template <typename Ch>
bool CXmlDocument<Ch>::IsWellFormed() const
{
    if (m_table.capacity == 0 || m_iPosFree <= 1)
        return false;
    const XmlElemPos& doc = Rec(0);
    return !(doc.nFlags & kXmlPosNotWellFormed) && doc.iElemChild && Rec(doc.iElemChild).iElemNext == 0;
}

template <typename Ch>
bool CXmlDocument<Ch>::ParseDocument()
{
    m_iPosParent = m_iPos = m_iPosChild = 0;
    m_nNodeType = 0;
    m_iPosFree = 1;
    // Offsets are 32-bit; a larger text is not parsed.
    const int len = m_strDoc.size() > static_cast<size_t>(INT_MAX - 16) ? 0 : static_cast<int>(m_strDoc.size());
    m_table.Reserve(len / 64 + 8);
    Rec(0) = XmlElemPos{};
    if (len == 0) {
        Rec(0).nFlags |= kXmlPosNotWellFormed;
        return false;
    }

    struct Open {
        int nameStart;
        int nameLen;
        int index;
    };
    std::vector<Open> stack;
    stack.reserve(7);
    const bool ignoreCase = (m_nDocFlags & kXmlDocIgnoreCase) != 0;
    const Ch* p = m_strDoc.data();
    bool fixDepth = false;

    const auto markError = [&] {
        Rec(0).nFlags |= kXmlPosNotWellFormed;
        if (!stack.empty())
            Rec(stack.back().index).nFlags |= kXmlPosErrorInside;
    };

    // Closes stack[j+1..top] implicitly: each becomes never-ended with the length of its start
    // tag, and its children move up to follow it; all of them end up as children of stack[j]
    // (of the document when j < 0), in document order.
    const auto closeImplicitly = [&](int j, int offset2) {
        const int top = static_cast<int>(stack.size()) - 1;
        const int parent = j >= 0 ? stack[static_cast<size_t>(j)].index : 0;
        for (int k = top; k > j; --k) {
            const Open& o = stack[static_cast<size_t>(k)];
            XmlElemPos& r = Rec(o.index);
            r.nFlags |= kXmlPosNeverEnded;
            r.nLength = r.nStartTagLen;
            r.nEndTagLen = 0;
            if ((r.nFlags & kXmlPosErrorInside) && k - 1 >= 0)
                Rec(stack[static_cast<size_t>(k - 1)].index).nFlags |= kXmlPosErrorInside;
            AddResult(m_strResult, 0, "unended_start_tag", StringView(p + o.nameStart, static_cast<size_t>(o.nameLen)),
                      r.nStart, offset2);
        }
        Rec(0).nFlags |= kXmlPosNotWellFormed;
        std::vector<int> moved;
        for (int k = j + 1; k <= top; ++k) {
            const int x = stack[static_cast<size_t>(k)].index;
            const int nextOpen = k < top ? stack[static_cast<size_t>(k + 1)].index : 0;
            if (k > j + 1)
                moved.push_back(x);
            for (int c = Rec(x).iElemChild; c && c != nextOpen; c = Rec(c).iElemNext)
                moved.push_back(c);
            Rec(x).iElemChild = 0;
        }
        int last = stack[static_cast<size_t>(j + 1)].index;
        const int first = Rec(parent).iElemChild;
        for (int e : moved) {
            Rec(last).iElemNext = e;
            XmlElemPos& r = Rec(e);
            r.iElemPrev = last;
            r.iElemParent = parent;
            r.nFlags &= ~kXmlPosFirstChild;
            last = e;
        }
        Rec(last).iElemNext = 0;
        Rec(first).iElemPrev = last;
        stack.resize(static_cast<size_t>(j + 1));
        fixDepth = true;
    };

    Scanner<Ch> scanner(p, len, 0, &m_strResult);
    for (;;) {
        const Node n = scanner.Next();
        if (n.kind == NodeKind::End)
            break;
        switch (n.kind) {
        case NodeKind::StartTag:
        case NodeKind::EmptyTag: {
            const int i = NewRecord();
            XmlElemPos& r = Rec(i);
            r.nStart = n.start;
            r.nStartTagLen = n.end - n.start;
            r.nLength = r.nStartTagLen;
            r.nFlags = static_cast<uint32_t>(std::min<size_t>(stack.size(), kXmlPosLevelMask));
            LinkLastChild(stack.empty() ? 0 : stack.back().index, i);
            if (n.kind == NodeKind::StartTag)
                stack.push_back({n.nameStart, n.nameLen, i});
            break;
        }
        case NodeKind::EndTag: {
            int j = static_cast<int>(stack.size()) - 1;
            while (j >= 0 &&
                   !SameName(p + stack[static_cast<size_t>(j)].nameStart, static_cast<size_t>(stack[static_cast<size_t>(j)].nameLen),
                             p + n.nameStart, static_cast<size_t>(n.nameLen), ignoreCase))
                --j;
            if (j < 0) {
                markError();
                AddResult(m_strResult, 0, "lone_end_tag", StringView(p + n.nameStart, static_cast<size_t>(n.nameLen)), n.start);
                break;
            }
            if (j < static_cast<int>(stack.size()) - 1)
                closeImplicitly(j, n.start);
            XmlElemPos& r = Rec(stack.back().index);
            r.nLength = n.end - r.nStart;
            r.nEndTagLen = n.end - n.start;
            stack.pop_back();
            break;
        }
        case NodeKind::Error:
            markError();
            break;
        default:
            break;
        }
    }
    if (!stack.empty())
        closeImplicitly(-1, len);
    if (fixDepth) {
        // Records are numbered in document order, so a parent always precedes its children.
        for (int i = 1; i < m_iPosFree; ++i) {
            XmlElemPos& r = Rec(i);
            const uint32_t level = r.iElemParent ? static_cast<uint32_t>(Rec(r.iElemParent).Level() + 1) : 0;
            r.nFlags = (r.nFlags & ~kXmlPosLevelMask) | std::min<uint32_t>(level, kXmlPosLevelMask);
        }
    }

    Rec(0).nLength = len;
    if (m_iPosFree == 1)
        AddResult(m_strResult, 0, "no_root_element");
    else if (Rec(Rec(0).iElemChild).iElemNext)
        AddResult(m_strResult, 0, "root_has_sibling");
    m_iPosParent = m_iPos = m_iPosChild = 0;
    m_nNodeType = 0;
    return IsWellFormed();
}

// ---------------------------------------------------------------------------------------------
// Result log

template <typename Ch>
void CXmlDocument<Ch>::AddResult(String& log, unsigned flags, const char* word, std::optional<StringView> text,
                                 int number, int number2)
{
    const char* textName = (flags & kXmlResType) ? "type"
                           : (flags & kXmlResEncoding) ? "encoding"
                           : (flags & kXmlResMsg) ? "msg"
                                                   : "tagname";
    const char* numberName = (flags & kXmlResN) ? "n"
                             : (flags & kXmlResCount) ? "count"
                             : (flags & kXmlResLength) ? "length"
                                                       : "offset";
    const String wideWord = Lit<Ch>(word);
    if (flags & kXmlResUpdate) {
        CXmlDocument<Ch> doc(log);
        if (doc.FindElement(wideWord)) {
            const int pos = doc.GetCurrentPos();
            if (text)
                doc.SetAttributeAt(pos, Lit<Ch>(textName), *text);
            if (number != -1)
                doc.SetAttributeAt(pos, Lit<Ch>(numberName), number);
            if (number2 != -1)
                doc.SetAttributeAt(pos, Lit<Ch>("offset2"), number2);
            log = doc.GetDocument();
            return;
        }
    }
    if (log.size() > 999)
        return;
    log.push_back(Ch('<'));
    log += wideWord;
    const auto addAttr = [&log](const char* name, const String& value) {
        log.push_back(Ch(' '));
        log += Lit<Ch>(name);
        log += Lit<Ch>("=\"");
        log += value;
        log.push_back(Ch('"'));
    };
    if (text)
        addAttr(textName, EscapeText(*text, kXmlEscapeAttribute));
    if (number != -1)
        addAttr(numberName, Lit<Ch>(std::to_string(number).c_str()));
    if (number2 != -1)
        addAttr("offset2", Lit<Ch>(std::to_string(number2).c_str()));
    log += Lit<Ch>("/>");
}

// ---------------------------------------------------------------------------------------------
// Navigation

template <typename Ch>
int CXmlDocument<Ch>::TagNameEnd(int i) const
{
    const int len = static_cast<int>(m_strDoc.size());
    while (i < len && !IsNameEnd(U(m_strDoc[static_cast<size_t>(i)])))
        ++i;
    return i;
}

template <typename Ch>
bool CXmlDocument<Ch>::NameMatches(int pos, StringView name) const
{
    if (name.empty())
        return true;
    const int len = static_cast<int>(m_strDoc.size());
    int i = Rec(pos).nStart + 1;
    while (i < len && IsWs(U(m_strDoc[static_cast<size_t>(i)])))
        ++i;
    const int end = TagNameEnd(i);
    return SameName(m_strDoc.data() + i, static_cast<size_t>(end - i), name.data(), name.size(),
                    (m_nDocFlags & kXmlDocIgnoreCase) != 0);
}

template <typename Ch>
void CXmlDocument<Ch>::ResetPos()
{
    m_iPosParent = m_iPos = m_iPosChild = 0;
    m_nNodeType = 0;
}

template <typename Ch>
bool CXmlDocument<Ch>::FindElement(StringView name)
{
    const auto cut = CutPathName(name);
    if (!cut)
        return false;
    int i = m_iPos ? Rec(m_iPos).iElemNext : Rec(m_iPosParent).iElemChild;
    for (; i; i = Rec(i).iElemNext) {
        if (NameMatches(i, *cut)) {
            m_iPos = i;
            m_iPosParent = Rec(i).iElemParent;
            m_iPosChild = 0;
            m_nNodeType = 1;
            return true;
        }
    }
    return false;
}

template <typename Ch>
bool CXmlDocument<Ch>::FindChildElement(StringView name)
{
    if (!m_iPos && !FindElement())
        return false;
    const auto cut = CutPathName(name);
    if (!cut)
        return false;
    int i = m_iPosChild ? Rec(m_iPosChild).iElemNext : Rec(m_iPos).iElemChild;
    for (; i; i = Rec(i).iElemNext) {
        if (NameMatches(i, *cut)) {
            m_iPosChild = i;
            return true;
        }
    }
    return false;
}

template <typename Ch>
void CXmlDocument<Ch>::EnterElement()
{
    if (!m_iPos)
        return;
    m_iPosParent = m_iPos;
    m_iPos = m_iPosChild;
    m_iPosChild = 0;
    m_nNodeType = m_iPos ? 1 : 0;
}

template <typename Ch>
bool CXmlDocument<Ch>::LeaveElement()
{
    if (!m_iPosParent)
        return false;
    m_iPosChild = m_iPos;
    m_iPos = m_iPosParent;
    m_iPosParent = Rec(m_iPos).iElemParent;
    m_nNodeType = 1;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading

template <typename Ch>
typename CXmlDocument<Ch>::String CXmlDocument<Ch>::GetTagNameAt(int pos) const
{
    if (!ValidPos(pos))
        return String();
    const int len = static_cast<int>(m_strDoc.size());
    int i = Rec(pos).nStart + 1;
    while (i < len && IsWs(U(m_strDoc[static_cast<size_t>(i)])))
        ++i;
    return m_strDoc.substr(static_cast<size_t>(i), static_cast<size_t>(TagNameEnd(i) - i));
}

namespace {

// The attribute walk over the start tag of the element at pos. The walk ends before the tag's ">"
// (or the "/" of "/>"), so a quote that opens no value cannot run on into the rest of the
// document: reads never see another element's attributes and a new attribute lands in this tag.
template <typename Ch>
AttrWalk FindAttr(const CXmlDocument<Ch>& doc, int pos, std::basic_string_view<Ch> name)
{
    const auto& text = doc.GetDocument();
    const XmlElemPos& r = doc.ElemAt(pos);
    int len = std::min(static_cast<int>(text.size()), r.nStart + r.nStartTagLen);
    if (len > r.nStart + 1 && text[static_cast<size_t>(len - 1)] == Ch('>')) {
        --len;
        if (len > r.nStart + 1 && text[static_cast<size_t>(len - 1)] == Ch('/'))
            --len;
    }
    int i = r.nStart + 1;
    while (i < len && IsWs(U(text[static_cast<size_t>(i)])))
        ++i;
    while (i < len && !IsNameEnd(U(text[static_cast<size_t>(i)])))
        ++i;
    return WalkAttributes(text.data(), len, i, name, (doc.GetDocFlags() & kXmlDocIgnoreCase) != 0);
}

} // namespace

template <typename Ch>
typename CXmlDocument<Ch>::String CXmlDocument<Ch>::GetAttributeAt(int pos, StringView name) const
{
    if (!ValidPos(pos) || m_nNodeType != 1 || name.empty())
        return String();
    const AttrWalk spot = FindAttr(*this, pos, name);
    if (!spot.found)
        return String();
    return UnescapeText(StringView(m_strDoc.data() + spot.valueStart, static_cast<size_t>(spot.valueEnd - spot.valueStart)));
}

template <typename Ch>
typename CXmlDocument<Ch>::String CXmlDocument<Ch>::GetDataAt(int pos) const
{
    if (!ValidPos(pos))
        return String();
    const XmlElemPos& r = Rec(pos);
    if (r.nEndTagLen == 0 || r.iElemChild)
        return String();
    const int cs = r.nStart + r.nStartTagLen;
    const int ce = r.End() - r.nEndTagLen;
    const Ch* p = m_strDoc.data();
    if (FindChar(p, cs, ce, Ch('<')) < 0)
        return UnescapeText(StringView(p + cs, static_cast<size_t>(ce - cs)));
    String out;
    Scanner<Ch> scanner(p, ce, cs, nullptr);
    for (Node n = scanner.Next(); n.kind != NodeKind::End; n = scanner.Next()) {
        if (n.kind == NodeKind::Text) {
            bool allWs = true;
            for (int i = n.start; i < n.end && allWs; ++i)
                allWs = IsWs(U(p[i]));
            if (!allWs)
                out += UnescapeText(StringView(p + n.start, static_cast<size_t>(n.end - n.start)));
        } else if (n.kind == NodeKind::CData) {
            static const char kOpen[] = "<![CDATA[";
            int inner = n.start + 3;
            if (n.end - n.start >= 12) {
                bool full = true;
                for (int k = 0; k < 9 && full; ++k)
                    full = U(p[n.start + k]) == static_cast<unsigned char>(kOpen[k]);
                if (full)
                    inner = n.start + 9;
            }
            if (n.end - 3 > inner)
                out.append(p + inner, static_cast<size_t>(n.end - 3 - inner));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Escaping

template <typename Ch>
typename CXmlDocument<Ch>::String CXmlDocument<Ch>::EscapeText(StringView text, unsigned flags)
{
    const bool attribute = (flags & kXmlEscapeAttribute) != 0;
    const bool keepRefs = (flags & kXmlAddKeepRefs) != 0;
    String out;
    out.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned c = U(text[i]);
        switch (c) {
        case '<': out += Lit<Ch>("&lt;"); break;
        case '>': out += Lit<Ch>("&gt;"); break;
        case '&':
            if (keepRefs) {
                if (const size_t n = ReferenceLength(text, i)) {
                    out.append(text.data() + i, n);
                    i += n - 1;
                    break;
                }
            }
            out += Lit<Ch>("&amp;");
            break;
        case '"':
            if (attribute)
                out += Lit<Ch>("&quot;");
            else
                out.push_back(text[i]);
            break;
        case '\'':
            if (attribute)
                out += Lit<Ch>("&apos;");
            else
                out.push_back(text[i]);
            break;
        default: out.push_back(text[i]); break;
        }
    }
    return out;
}

template <typename Ch>
typename CXmlDocument<Ch>::String CXmlDocument<Ch>::UnescapeText(StringView text)
{
    String out;
    out.reserve(text.size());
    const size_t size = text.size();
    for (size_t i = 0; i < size; ++i) {
        if (text[i] != Ch('&')) {
            out.push_back(text[i]);
            continue;
        }
        // Up to 9 ASCII characters, then ";".
        char ref[10];
        size_t n = 0;
        size_t j = i + 1;
        bool closed = false;
        for (; j < size; ++j) {
            const unsigned c = U(text[j]);
            if (c == ';') {
                closed = true;
                break;
            }
            if (c >= 0x80 || n == 9)
                break;
            ref[n++] = static_cast<char>(c);
        }
        char32_t cp = 0;
        if (closed && n > 0) {
            if (ref[0] == '#') {
                const bool hex = n > 1 && (ref[1] == 'x' || ref[1] == 'X');
                size_t k = hex ? 2 : 1;
                bool ok = k < n;
                unsigned long long v = 0;
                for (; k < n && ok; ++k) {
                    const char c = ref[k];
                    int d;
                    if (c >= '0' && c <= '9')
                        d = c - '0';
                    else if (hex && c >= 'a' && c <= 'f')
                        d = c - 'a' + 10;
                    else if (hex && c >= 'A' && c <= 'F')
                        d = c - 'A' + 10;
                    else
                        d = -1;
                    ok = d >= 0;
                    v = v * (hex ? 16 : 10) + static_cast<unsigned>(d < 0 ? 0 : d);
                }
                if (ok && v <= 0x10FFFF)
                    cp = static_cast<char32_t>(v);
            } else {
                cp = static_cast<char32_t>(LookupXmlEntity(std::string_view(ref, n)));
            }
        }
        if (cp == 0) {
            out.push_back(text[i]);
            continue;
        }
        AppendCodePoint(out, cp);
        i = j;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Editing

// Replaces [off, off + delLen) and moves the table: elements after the range shift, elements
// that strictly enclose it grow.
template <typename Ch>
void CXmlDocument<Ch>::ReplaceText(int off, int delLen, const String& ins)
{
    const int d = static_cast<int>(ins.size()) - delLen;
    m_strDoc.replace(static_cast<size_t>(off), static_cast<size_t>(delLen), ins);
    const int rangeEnd = off + delLen;
    for (int i = 1; i < m_iPosFree; ++i) {
        XmlElemPos& r = Rec(i);
        if (r.nStart >= rangeEnd)
            r.nStart += d;
        else if (r.nStart < off && rangeEnd < r.End())
            r.nLength += d;
    }
    Rec(0).nLength = static_cast<int>(m_strDoc.size());
}

template <typename Ch>
bool CXmlDocument<Ch>::AddElement(StringView name, StringView text, unsigned flags)
{
    // A NUL would end the tag for every reader of the file.
    if (name.empty() || name.find(Ch(0)) != StringView::npos)
        return false;
    const bool asChild = (flags & kXmlAddChild) != 0;
    if (asChild && !m_iPos)
        return false;
    const String nl = (flags & kXmlAddNoLineBreaks) ? String() : Lit<Ch>("\r\n");

    String elem;
    int startTagLen, endTagLen;
    elem.push_back(Ch('<'));
    elem.append(name.data(), name.size());
    if (text.empty()) {
        elem += Lit<Ch>((flags & kXmlAddSpaceSlash) ? " />" : "/>");
        startTagLen = static_cast<int>(elem.size());
        endTagLen = 0;
    } else {
        elem.push_back(Ch('>'));
        startTagLen = static_cast<int>(elem.size());
        if (flags & kXmlAddCData) {
            // "]]>" inside the text closes the section and opens a new one.
            const String close = Lit<Ch>("]]>");
            String body(text);
            for (size_t at = body.find(close); at != String::npos; at = body.find(close, at + 15))
                body.replace(at, 3, Lit<Ch>("]]]]><![CDATA[>"));
            elem += Lit<Ch>("<![CDATA[") + body + close;
        } else {
            elem += EscapeText(text, flags & kXmlAddKeepRefs);
        }
        const size_t before = elem.size();
        elem += Lit<Ch>("</");
        elem.append(name.data(), name.size());
        elem.push_back(Ch('>'));
        endTagLen = static_cast<int>(elem.size() - before);
    }
    const int elemLen = static_cast<int>(elem.size());

    const int parent = asChild ? m_iPos : m_iPosParent;
    const int ref = asChild ? m_iPosChild : m_iPos;
    const int len = static_cast<int>(m_strDoc.size());
    const Ch* p = m_strDoc.data();

    int newStart;
    if (ref) {
        // After the reference element; when only white space separates it from the next "<",
        // the new element starts at that "<" (on the line after the reference).
        int off = Rec(ref).End();
        int k = off;
        while (k < len && IsWs(U(p[k])))
            ++k;
        if (k >= len)
            off = len;
        else if (p[k] == Ch('<'))
            off = k;
        ReplaceText(off, 0, elem + nl);
        newStart = off;
    } else if (parent == 0) {
        newStart = len;
        ReplaceText(len, 0, elem + nl);
    } else {
        const XmlElemPos par = Rec(parent);
        if (par.nFlags & kXmlPosNeverEnded)
            return false;  // no end tag to put a child before
        if (par.nEndTagLen == 0) {
            // "<a/>" becomes "<a>" CR LF child CR LF "</a>".
            const int slash = par.nStart + par.nStartTagLen - 2;
            if (slash <= par.nStart || p[slash] != Ch('/'))
                return false;
            const String parName = GetTagNameAt(parent);
            String ins = Lit<Ch>(">") + nl + elem + nl + Lit<Ch>("</") + parName;
            ReplaceText(slash, 1, ins);
            XmlElemPos& pr = Rec(parent);
            pr.nStartTagLen = slash - pr.nStart + 1;
            pr.nEndTagLen = static_cast<int>(parName.size()) + 3;
            newStart = slash + 1 + static_cast<int>(nl.size());
        } else {
            const int cs = par.nStart + par.nStartTagLen;
            const int ce = par.End() - par.nEndTagLen;
            if (cs == ce) {
                ReplaceText(cs, 0, nl + elem + nl);
                newStart = cs + static_cast<int>(nl.size());
            } else {
                ReplaceText(ce, 0, elem + nl);
                newStart = ce;
            }
        }
    }

    const int i = NewRecord();
    {
        XmlElemPos& r = Rec(i);
        r.nStart = newStart;
        r.nLength = elemLen;
        r.nStartTagLen = startTagLen;
        r.nEndTagLen = endTagLen;
        const int level = parent ? Rec(parent).Level() + 1 : 0;
        r.nFlags = static_cast<uint32_t>(std::min(level, static_cast<int>(kXmlPosLevelMask)));
    }
    if (ref)
        LinkAfter(ref, i);
    else
        LinkLastChild(parent, i);

    if (asChild) {
        m_iPosChild = i;
    } else {
        m_iPos = i;
        m_iPosChild = 0;
    }
    m_nNodeType = 1;
    return true;
}

template <typename Ch>
bool CXmlDocument<Ch>::SetDataAt(int pos, StringView text)
{
    if (!ValidPos(pos))
        return false;
    const XmlElemPos r = Rec(pos);
    if (r.iElemChild || (r.nFlags & kXmlPosNeverEnded))
        return false;
    const String esc = EscapeText(text, 0);
    if (r.nEndTagLen == 0) {
        const int slash = r.nStart + r.nStartTagLen - 2;
        if (slash <= r.nStart || m_strDoc[static_cast<size_t>(slash)] != Ch('/'))
            return false;
        const String name = GetTagNameAt(pos);
        ReplaceText(slash, 1, Lit<Ch>(">") + esc + Lit<Ch>("</") + name);
        XmlElemPos& w = Rec(pos);
        w.nStartTagLen = slash - w.nStart + 1;
        w.nEndTagLen = static_cast<int>(name.size()) + 3;
    } else {
        const int cs = r.nStart + r.nStartTagLen;
        const int ce = r.End() - r.nEndTagLen;
        ReplaceText(cs, ce - cs, esc);
    }
    Rec(pos).nFlags &= ~kXmlPosErrorInside;
    return true;
}

template <typename Ch>
bool CXmlDocument<Ch>::SetAttributeAt(int pos, StringView name, StringView value)
{
    if (!ValidPos(pos) || name.empty())
        return false;
    const String quoted = Lit<Ch>("\"") + EscapeText(value, kXmlEscapeAttribute) + Lit<Ch>("\"");
    const AttrWalk spot = FindAttr(*this, pos, name);
    const size_t before = m_strDoc.size();
    if (spot.found) {
        ReplaceText(spot.tokenStart, spot.tokenEnd - spot.tokenStart, quoted);
    } else {
        String ins = Lit<Ch>(" ");
        ins.append(name.data(), name.size());
        ins += Lit<Ch>("=") + quoted;
        ReplaceText(spot.appendAt, 0, ins);
    }
    Rec(pos).nStartTagLen += static_cast<int>(m_strDoc.size()) - static_cast<int>(before);
    return true;
}

template <typename Ch>
bool CXmlDocument<Ch>::SetAttributeAt(int pos, StringView name, int value)
{
    const String v = Lit<Ch>(std::to_string(value).c_str());
    return SetAttributeAt(pos, name, StringView(v));
}

// ---------------------------------------------------------------------------------------------
// Declared encoding

template <typename Ch>
typename CXmlDocument<Ch>::String CXmlDocument<Ch>::GetDeclaredEncoding(StringView text)
{
    const Ch* p = text.data();
    const int len = static_cast<int>(std::min<size_t>(text.size(), INT_MAX - 16));
    Scanner<Ch> scanner(p, len, 0, nullptr);
    Node n = scanner.Next();
    const auto nameOf = [p](const Node& node) { return StringView(p + node.nameStart, static_cast<size_t>(node.nameLen)); };
    const auto valueOf = [p, len](const Node& node, const char* attr) -> std::optional<StringView> {
        const String a = Lit<Ch>(attr);
        // Bounded to the node so that a missing attribute never reads past it.
        const AttrWalk w = WalkAttributes(p, node.end, node.nameStart + node.nameLen, StringView(a), true);
        (void)len;
        if (!w.found)
            return std::nullopt;
        return StringView(p + w.valueStart, static_cast<size_t>(w.valueEnd - w.valueStart));
    };

    if (n.kind == NodeKind::PI && n.start == 0 && EqualsAsciiNoCase(nameOf(n), "xml")) {
        const auto v = valueOf(n, "encoding");
        return v ? String(*v) : String();
    }
    // HTML: the first start tag is "html"; then a meta http-equiv="Content-Type" with
    // content "...charset=NAME" before the end of head.
    for (; n.kind != NodeKind::End; n = scanner.Next())
        if (n.kind == NodeKind::StartTag || n.kind == NodeKind::EmptyTag)
            break;
    if (n.kind == NodeKind::End || !EqualsAsciiNoCase(nameOf(n), "html"))
        return String();
    for (n = scanner.Next(); n.kind != NodeKind::End; n = scanner.Next()) {
        if (n.kind == NodeKind::EndTag && EqualsAsciiNoCase(nameOf(n), "head"))
            break;
        if ((n.kind != NodeKind::StartTag && n.kind != NodeKind::EmptyTag) || !EqualsAsciiNoCase(nameOf(n), "meta"))
            continue;
        const auto equiv = valueOf(n, "http-equiv");
        const auto content = valueOf(n, "content");
        if (!equiv || !content || !EqualsAsciiNoCase(*equiv, "Content-Type"))
            continue;
        const StringView c = *content;
        for (size_t i = 0; i + 7 <= c.size(); ++i) {
            if (!EqualsAsciiNoCase(c.substr(i, 7), "charset"))
                continue;
            size_t k = i + 7;
            while (k < c.size() && IsWs(U(c[k])))
                ++k;
            if (k >= c.size() || c[k] != Ch('='))
                continue;
            ++k;
            while (k < c.size() && IsWs(U(c[k])))
                ++k;
            const size_t s = k;
            while (k < c.size() && !IsWs(U(c[k])) && c[k] != Ch(';') && c[k] != Ch('"') && c[k] != Ch('\''))
                ++k;
            if (k > s)
                return String(c.substr(s, k - s));
        }
    }
    return String();
}

// ---------------------------------------------------------------------------------------------

bool DetectUtf8(const char* bytes, size_t length, int* nonAscii, bool* cut)
{
    int sequences = 0;
    bool wasCut = false;
    size_t i = 0;
    bool ok = true;
    while (i < length && bytes[i]) {
        const unsigned b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int follow;
        if ((b & 0xE0) == 0xC0)
            follow = 1;
        else if ((b & 0xF0) == 0xE0)
            follow = 2;
        else if ((b & 0xF8) == 0xF0)
            follow = 3;
        else {
            ok = false;  // 11111xxx, or a continuation byte where a character should start
            break;
        }
        bool broken = false;
        for (int k = 1; k <= follow; ++k) {
            if (i + static_cast<size_t>(k) >= length) {
                wasCut = true;
                break;
            }
            if ((static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) {
                broken = true;
                break;
            }
        }
        if (broken) {
            ok = false;
            break;
        }
        if (wasCut)
            break;
        ++sequences;
        i += static_cast<size_t>(follow) + 1;
    }
    if (nonAscii)
        *nonAscii = sequences;
    if (cut)
        *cut = wasCut;
    return ok;
}

template class CXmlDocument<char>;
template class CXmlDocument<char16_t>;
