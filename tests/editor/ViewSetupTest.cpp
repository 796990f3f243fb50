#include "EditorFixture.h"

#include "editor/CompletionImages.h"

#include <QFile>

namespace {

using Sci = QsciScintillaBase;

TEST_F(EditorTest, StylesAndMarkersTakeTheSettingsColoursUnchanged)
{
    // Distinct colours, red in the low byte as the settings store them.
    for (int i = 0; i < kEditColorCount; ++i)
        g_EditColor[i] = 0x010203u * static_cast<ColorRef>(i + 1);
    for (int i = 0; i < kEditBkColorCount; ++i)
        g_EditBkColor[i] = 0x102030u + static_cast<ColorRef>(i);
    g_strFontFace = QStringLiteral("Noto Sans Mono");
    g_nFontSize = 13;
    g_bFontBold = true;
    g_nTabWidth = 3;
    CQDView view;
    CScintillaWnd* e = view.Editor();
    struct Row {
        const char* what;
        int message;
        int item;
        long expected;
    };
    const Row rows[] = {
        {"text", Sci::SCI_STYLEGETFORE, 0, static_cast<long>(g_EditColor[kColorText])},
        {"block comment", Sci::SCI_STYLEGETFORE, 1, static_cast<long>(g_EditColor[kColorComment])},
        {"line comment", Sci::SCI_STYLEGETFORE, 2, static_cast<long>(g_EditColor[kColorComment])},
        {"number", Sci::SCI_STYLEGETFORE, 4, static_cast<long>(g_EditColor[kColorNumber])},
        {"keyword", Sci::SCI_STYLEGETFORE, 5, static_cast<long>(g_EditColor[kColorKeywords])},
        {"keyword bold", Sci::SCI_STYLEGETBOLD, 5, 1},
        {"string", Sci::SCI_STYLEGETFORE, 6, static_cast<long>(g_EditColor[kColorString])},
        {"word at caret", Sci::SCI_STYLEGETFORE, 13, static_cast<long>(g_EditBkColor[kBkSelText])},
        {"catalogue function", Sci::SCI_STYLEGETFORE, 14, static_cast<long>(g_EditColor[kColorQdApi])},
        {"code background", Sci::SCI_STYLEGETBACK, 0, static_cast<long>(g_EditBkColor[kBkCode])},
        {"line numbers", Sci::SCI_STYLEGETFORE, Sci::STYLE_LINENUMBER, static_cast<long>(g_EditBkColor[kBkLine])},
        {"line number background", Sci::SCI_STYLEGETBACK, Sci::STYLE_LINENUMBER, static_cast<long>(g_EditBkColor[kBkLineBk])},
        {"matched bracket", Sci::SCI_STYLEGETBACK, Sci::STYLE_BRACELIGHT, 0xADD6FF},
        {"font size", Sci::SCI_STYLEGETSIZE, Sci::STYLE_DEFAULT, 13},
        {"font bold", Sci::SCI_STYLEGETBOLD, Sci::STYLE_DEFAULT, 1},
        {"caret line", Sci::SCI_GETCARETLINEBACK, 0, static_cast<long>(g_EditBkColor[kBkCurLine])},
        {"tab width", Sci::SCI_GETTABWIDTH, 0, 3},
        {"lexer", Sci::SCI_GETLEXER, 0, Sci::SCLEX_LUA},
        {"code page", Sci::SCI_GETCODEPAGE, 0, Sci::SC_CP_UTF8},
        {"fold margin width", Sci::SCI_GETMARGINWIDTHN, 2, 13},
        {"fold margin mask", Sci::SCI_GETMARGINMASKN, 2, static_cast<long>(static_cast<int>(Sci::SC_MASK_FOLDERS))},
        {"symbol margin sensitive", Sci::SCI_GETMARGINSENSITIVEN, 1, 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(e->Call(static_cast<unsigned>(r.message), static_cast<unsigned long>(r.item)), r.expected) << r.what;
    char face[64] = {};
    e->CallBuffer(Sci::SCI_STYLEGETFONT, Sci::STYLE_DEFAULT, face);
    EXPECT_STREQ(face, "Noto Sans Mono");
}

TEST(CompletionImages, DecodesThe18PixelPngs)
{
    for (int type = 1; type <= kCompletionImageCount; ++type) {
        const std::vector<unsigned char>& pixels = CompletionImage(type);
        ASSERT_EQ(pixels.size(), 18u * 18u * 4u) << type;
        int opaque = 0;
        for (size_t i = 3; i < pixels.size(); i += 4)
            opaque += pixels[i] == 255;
        EXPECT_GT(opaque, 20) << "image " << type << " is drawn, not a transparent stand-in";
    }
    QFile png(QStringLiteral(":/editor/images/352.png"));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const QByteArray bytes = png.readAll();
    EXPECT_TRUE(DecodePngRgba(bytes, 16, 16).empty()) << "a size other than asked is refused";
    EXPECT_TRUE(DecodePngRgba(bytes.left(30), 18, 18).empty());
    EXPECT_TRUE(DecodePngRgba(QByteArray("not a picture"), 18, 18).empty());
}

TEST_F(EditorTest, GoToLineSelectsTheTextAndShowsTheDebugLine)
{
    const QString path = File(QStringLiteral("g.t"), "a = 1\r\nif b then\r\n    c = speed\r\nend\r\n");
    CQDView* view = Open(path);
    ASSERT_NE(view, nullptr);
    view->GotoLineAndSelect(3, QStringLiteral("speed"));
    CScintillaWnd* e = view->Editor();
    EXPECT_EQ(e->Call(Sci::SCI_GETSELECTIONSTART), 26);
    EXPECT_EQ(e->Call(Sci::SCI_GETSELECTIONEND), 31);
    view->GotoLine(2);
    EXPECT_EQ(e->Call(Sci::SCI_GETCURRENTPOS), 7);
}

} // namespace
