// Test helper: the element table of a document as text, walked through the links, so two
// tables compare equal exactly when offsets, lengths, tag lengths, depths, flags and the
// parent/child/sibling structure agree (record numbers do not matter).
#pragma once

#include "xmldoc/XmlDocument.h"

#include <gtest/gtest.h>
#include <string>

namespace xmltest {

template <typename Ch>
std::string Narrow(const std::basic_string<Ch>& s)
{
    std::string out;
    for (Ch c : s)
        out.push_back(static_cast<unsigned>(c) < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

template <typename Ch>
void DumpChildren(const CXmlDocument<Ch>& doc, int parent, int level, std::string& out)
{
    const int first = doc.ElemAt(parent).iElemChild;
    int last = 0;
    for (int i = first; i; i = doc.ElemAt(i).iElemNext) {
        const XmlElemPos& r = doc.ElemAt(i);
        // Link invariants: parent, previous sibling, first-child flag and depth.
        EXPECT_EQ(r.iElemParent, parent);
        if (i != first) {
            EXPECT_EQ(r.iElemPrev, last);
        }
        EXPECT_EQ((r.nFlags & kXmlPosFirstChild) != 0, i == first);
        EXPECT_EQ(r.Level(), level);
        out += std::string(static_cast<size_t>(level) * 2, ' ');
        out += Narrow(doc.GetTagNameAt(i));
        out += " " + std::to_string(r.nStart) + "+" + std::to_string(r.nLength) + " s" + std::to_string(r.nStartTagLen) +
               " e" + std::to_string(r.nEndTagLen);
        if (r.nFlags & kXmlPosNeverEnded)
            out += " open";
        if (r.nFlags & kXmlPosErrorInside)
            out += " err";
        out += "\n";
        DumpChildren(doc, i, level + 1, out);
        last = i;
    }
    if (first) {
        EXPECT_EQ(doc.ElemAt(first).iElemPrev, last) << "first child must point at the last";
    }
}

template <typename Ch>
std::string Dump(const CXmlDocument<Ch>& doc)
{
    std::string out;
    DumpChildren(doc, 0, 0, out);
    return out;
}

// Parameter-name printer for tables of cases with a `name` field.
struct CaseName {
    template <typename Info>
    std::string operator()(const Info& info) const
    {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    }
};

} // namespace xmltest
