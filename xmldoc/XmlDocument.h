// CXmlDocument: the program's one XML class. It keeps a whole document as a single string and,
// beside it, a table of element positions (XmlElemPos). Parsing builds no node objects; it scans
// the text once, fills the table and records what it had to tolerate in a result log. Navigation,
// reading and editing work on offsets into the string; every edit keeps the table exact without
// reparsing.
//
// One template over the character type:
//   CXmlDocument<char16_t>  UTF-16 text (the IDE). Use CXmlDocumentW (XmlDocumentW.h) for a
//                           QString face: the same class with QString in and out.
//   CXmlDocument<char>      8-bit text in the system code page (the catalogue tool): files are
//                           converted to and from that code page when read and written.
// Every length and offset counts units of the character type.
//
// Typical walk (positions are record indexes, 0 = none):
//   CXmlDocumentW doc;
//   if (doc.LoadFile(path) || doc.ElementCount() > 0) {
//       doc.FindChildElement(u"ProjInfo");   // makes the root current, finds ProjInfo under it
//       doc.EnterElement();                  // ProjInfo becomes current
//       while (doc.FindChildElement(u"Item"))
//           use(doc.GetChildAttribute(u"name"), doc.GetChildData());
//       doc.LeaveElement();
//   }
// Editing: AddElement (after the current element, or as the last child with kAddChild),
// SetDataAt, SetAttributeAt; then SaveFile writes the text back in the encoding it was read in.
#pragma once

#include "platform/WriteResult.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QString;

// One record per element.
struct XmlElemPos {
    int32_t nStart = 0;        // offset of the element's "<"
    int32_t nLength = 0;       // start to the end of the end tag (start-tag length when it has none)
    int32_t nStartTagLen = 0;  // length of the start tag
    int32_t nEndTagLen = 0;    // length of the end tag, 0 for an empty-element tag or one left open
    uint32_t nFlags = 0;       // low 16 bits: depth; above: the kXmlPos... flags
    int32_t iElemParent = 0;   // enclosing element, 0 at the top
    int32_t iElemChild = 0;    // first child, 0 when none
    int32_t iElemNext = 0;     // following sibling, 0 for the last
    int32_t iElemPrev = 0;     // preceding sibling; the first child holds the last child here

    int Level() const { return static_cast<int>(nFlags & 0xFFFFu); }
    int End() const { return nStart + nLength; }
};

enum : uint32_t {
    kXmlPosLevelMask = 0xFFFFu,
    kXmlPosFirstChild = 0x10000u,     // first child of its parent
    kXmlPosNeverEnded = 0x20000u,     // start tag was never ended (closed implicitly)
    kXmlPosErrorInside = 0x40000u,    // a parse error was found inside the element
    kXmlPosNotWellFormed = 0x80000u,  // document record only
};

// Document flags word.
enum : unsigned {
    kXmlDocUtf16LeFile = 0x1,   // read as UTF-16LE (with or without its mark); written with the mark
    kXmlDocUtf8Bom = 0x4,       // the same for the UTF-8 mark
    kXmlDocIgnoreCase = 0x8,    // names compare without regard to the case of ASCII letters
    kXmlDocUtf16BeFile = 0x80,  // the same for the UTF-16BE mark
    kXmlDocBomMask = kXmlDocUtf16LeFile | kXmlDocUtf8Bom | kXmlDocUtf16BeFile,
};

// AddElement flags.
enum : unsigned {
    kXmlAddCData = 0x1,          // write the text as a CDATA section
    kXmlAddNoLineBreaks = 0x2,   // write no CR LF
    kXmlAddSpaceSlash = 0x4,     // an empty element ends with " />"
    kXmlAddKeepRefs = 0x8,       // keep character references already in the text
    kXmlAddChild = 0x4000,       // add as a child of the current element (else after it)
};

// EscapeText flags: kXmlAddKeepRefs as above, plus attribute mode.
enum : unsigned { kXmlEscapeAttribute = 0x100 };

// AddResult flags: which attribute names the entry uses.
enum : unsigned {
    kXmlResCount = 0x1,     // number named "count"
    kXmlResType = 0x2,      // text named "type"
    kXmlResN = 0x4,         // number named "n"
    kXmlResEncoding = 0x8,  // text named "encoding"
    kXmlResLength = 0x10,   // number named "length"
    kXmlResUpdate = 0x20,   // update the first entry with the word instead of adding one
    kXmlResMsg = 0x40,      // text named "msg"
};

template <typename Ch>
class CXmlDocument {
public:
    using String = std::basic_string<Ch>;
    using StringView = std::basic_string_view<Ch>;

    CXmlDocument();
    explicit CXmlDocument(StringView text);
    ~CXmlDocument();
    CXmlDocument(const CXmlDocument&) = delete;
    CXmlDocument& operator=(const CXmlDocument&) = delete;

    // Replaces the text (no argument: empties it and frees the table), clears the log, parses.
    bool SetDocument();
    bool SetDocument(StringView text);
    // Rebuilds the table from the text; the log is not cleared. True when well formed.
    bool ParseDocument();

    const String& GetDocument() const { return m_strDoc; }
    const String& GetResult() const { return m_strResult; }
    unsigned GetDocFlags() const { return m_nDocFlags; }
    void SetDocFlags(unsigned flags) { m_nDocFlags = flags; }
    bool IsWellFormed() const;

    // Navigation.
    bool FindElement(StringView name = {});
    bool FindChildElement(StringView name = {});
    void EnterElement();
    bool LeaveElement();
    void ResetPos();
    int GetParentPos() const { return m_iPosParent; }
    int GetCurrentPos() const { return m_iPos; }
    int GetChildPos() const { return m_iPosChild; }

    // Reading (each returns a new string; empty for missing things).
    String GetTagNameAt(int pos) const;
    String GetAttributeAt(int pos, StringView name) const;
    String GetDataAt(int pos) const;
    String GetAttribute(StringView name) const { return GetAttributeAt(m_iPos, name); }
    String GetChildTagName() const { return GetTagNameAt(m_iPosChild); }
    String GetChildData() const { return GetDataAt(m_iPosChild); }
    String GetChildAttribute(StringView name) const { return GetAttributeAt(m_iPosChild, name); }

    // Editing.
    bool AddElement(StringView name, StringView text = {}, unsigned flags = 0);
    bool SetDataAt(int pos, StringView text);
    bool SetAttributeAt(int pos, StringView name, StringView value);
    bool SetAttributeAt(int pos, StringView name, int value);

    static String EscapeText(StringView text, unsigned flags = 0);
    static String UnescapeText(StringView text);
    static void AddResult(String& log, unsigned flags, const char* word, std::optional<StringView> text = std::nullopt,
                          int number = -1, int number2 = -1);

    // Files and encodings. Paths are file-system paths (UTF-16 in QString).
    static bool ReadTextFile(const QString& path, String& text, String* log = nullptr, unsigned* flags = nullptr);
    // `result`, when given, gets the writer's result: the error and the copy that holds the text
    // whole where a write into the file itself was cut short, for the message of a failed save.
    static bool WriteTextFile(const String& text, const QString& path, String* log = nullptr, unsigned* flags = nullptr,
                              WriteResult* result = nullptr);
    bool LoadFile(const QString& path);
    bool SaveFile(const QString& path);
    static String GetDeclaredEncoding(StringView text);

    // The element table: records 1..ElementCount(); record 0 is the document record.
    int ElementCount() const { return m_iPosFree - 1; }
    const XmlElemPos& ElemAt(int pos) const { return Rec(pos); }

private:
    struct Table {
        std::vector<std::unique_ptr<XmlElemPos[]>> blocks;
        std::vector<int> sizes;
        int capacity = 0;
        void Reserve(int minCapacity);
        void Clear();
    };

    XmlElemPos& Rec(int i) { return m_table.blocks[static_cast<size_t>(i) >> 16][i & 0xFFFF]; }
    const XmlElemPos& Rec(int i) const { return m_table.blocks[static_cast<size_t>(i) >> 16][i & 0xFFFF]; }
    bool ValidPos(int pos) const { return pos > 0 && pos < m_iPosFree; }
    int NewRecord();
    void LinkLastChild(int parent, int elem);
    void LinkAfter(int ref, int elem);
    bool NameMatches(int pos, StringView name) const;
    int TagNameEnd(int nameStart) const;
    void ReplaceText(int off, int delLen, const String& ins);

    String m_strDoc;
    String m_strResult;
    int m_iPosParent = 0;
    int m_iPos = 0;
    int m_iPosChild = 0;
    int m_iPosFree = 1;
    int m_nNodeType = 0;
    unsigned m_nDocFlags = 0;
    Table m_table;
};

using CXmlDocumentA = CXmlDocument<char>;

// Code page of an encoding name: 0 for an empty name (the system code page), 65005 for names
// beginning with "UTF-32" in upper case, -1 when unknown.
int CodePageFromName(std::string_view name);
// iconv's name for a code page; the system code page for 0, -1 and pages iconv lacks.
const char* IconvNameForCodePage(int codePage);
// Checks bytes for UTF-8 up to a zero byte or the end. nonAscii: multi-byte sequences seen;
// cut: the last sequence was cut by the end of the buffer.
bool DetectUtf8(const char* bytes, size_t length, int* nonAscii = nullptr, bool* cut = nullptr);

extern template class CXmlDocument<char>;
extern template class CXmlDocument<char16_t>;
