// CXmlDocumentW: CXmlDocument<char16_t> with QString in and out, for the IDE's callers.
//
//   CXmlDocumentW doc;
//   doc.LoadFile(path);                        // false: unreadable, or read but not well formed
//   if (doc.FindChildElement("ProjInfo")) {    // the root becomes current first
//       doc.EnterElement();
//       if (doc.FindChildElement("Version"))
//           QString v = doc.GetChildData();
//       doc.LeaveElement();
//   }
//   doc.SetDataAt(pos, "text");  doc.AddElement("Key", "value", kXmlAddChild);  doc.SaveFile(path);
//
// The offsets and lengths of the table count UTF-16 units of Text().
#pragma once

#include "platform/CodePage.h"
#include "xmldoc/XmlDocument.h"

#include <QString>

class CXmlDocumentW : public CXmlDocument<char16_t> {
public:
    using Base = CXmlDocument<char16_t>;

    CXmlDocumentW() = default;
    explicit CXmlDocumentW(const QString& text) : Base(View(text)) {}

    static std::u16string_view View(const QString& s)
    {
        return std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
    }
    // (A leading U+FEFF of a text or a value is a character of it, no byte-order mark.)
    static QString Q(const std::u16string& s) { return codepage::FromUtf16Units(s); }

    bool SetDocument() { return Base::SetDocument(); }
    bool SetDocument(const QString& text) { return Base::SetDocument(View(text)); }
    QString GetDocument() const { return Q(Base::GetDocument()); }
    QString GetResult() const { return Q(Base::GetResult()); }

    bool FindElement(const QString& name = QString()) { return Base::FindElement(View(name)); }
    bool FindChildElement(const QString& name = QString()) { return Base::FindChildElement(View(name)); }

    QString GetTagNameAt(int pos) const { return Q(Base::GetTagNameAt(pos)); }
    QString GetAttributeAt(int pos, const QString& name) const { return Q(Base::GetAttributeAt(pos, View(name))); }
    QString GetDataAt(int pos) const { return Q(Base::GetDataAt(pos)); }
    QString GetAttribute(const QString& name) const { return Q(Base::GetAttribute(View(name))); }
    QString GetChildTagName() const { return Q(Base::GetChildTagName()); }
    QString GetChildData() const { return Q(Base::GetChildData()); }
    QString GetChildAttribute(const QString& name) const { return Q(Base::GetChildAttribute(View(name))); }

    bool AddElement(const QString& name, const QString& text = QString(), unsigned flags = 0)
    {
        return Base::AddElement(View(name), View(text), flags);
    }
    bool SetDataAt(int pos, const QString& text) { return Base::SetDataAt(pos, View(text)); }
    bool SetAttributeAt(int pos, const QString& name, const QString& value)
    {
        return Base::SetAttributeAt(pos, View(name), View(value));
    }
    bool SetAttributeAt(int pos, const QString& name, int value) { return Base::SetAttributeAt(pos, View(name), value); }

    static QString EscapeText(const QString& text, unsigned flags = 0) { return Q(Base::EscapeText(View(text), flags)); }
    static QString UnescapeText(const QString& text) { return Q(Base::UnescapeText(View(text))); }
    static QString GetDeclaredEncoding(const QString& text) { return Q(Base::GetDeclaredEncoding(View(text))); }

    static bool ReadTextFile(const QString& path, QString& text, QString* log = nullptr, unsigned* flags = nullptr)
    {
        std::u16string t, l;
        const bool ok = Base::ReadTextFile(path, t, &l, flags);
        text = Q(t);
        if (log)
            *log = Q(l);
        return ok;
    }
    static bool WriteTextFile(const QString& text, const QString& path, QString* log = nullptr, unsigned* flags = nullptr,
                              WriteResult* result = nullptr)
    {
        std::u16string l;
        const bool ok = Base::WriteTextFile(std::u16string(View(text)), path, &l, flags, result);
        if (log)
            *log = Q(l);
        return ok;
    }
};
