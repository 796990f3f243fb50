// A created main frame with its document manager, a small API catalogue and a scratch folder:
// the world of the editor's GUI tests.
#pragma once

#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "core/MainFrame.h"
#include "core/ProjectFile.h"
#include "core/Settings.h"
#include "editor/ApiMng.h"
#include "editor/ChildFrame.h"
#include "editor/DocManager.h"
#include "editor/EditorWiring.h"
#include "editor/QDView.h"
#include "editor/ScintillaWnd.h"
#include "editor/SymbolIndex.h"

#include <QApplication>
#include <QMdiArea>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// Real key events for the characters; characters without a key of their own (Chinese) come as
// text-only keys. The editor paints afterwards, so its update reactions run.
inline void TypeKeys(CScintillaWnd* e, const QString& keys)
{
    for (const QChar c : keys) {
        if (c.unicode() < 128) {
            QTest::keyClick(e, c.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Press, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    e->viewport()->repaint();
    QApplication::processEvents();
}

class EditorTest : public ::testing::Test {
public:
    std::unique_ptr<CMainFrame> frame;
    CDocManager* docs = nullptr;
    QStringList output;
    // The symbols handed over from scans made beforehand: the path and the digest of its file.
    struct AppliedSymbols {
        QString path;
        QString md5;
        bool operator==(const AppliedSymbols&) const = default;
    };
    QList<AppliedSymbols> appliedSymbols;

    void SetUp() override
    {
        quvtest::MessageBoxRecorder::Instance().Clear();
        InitAppDir();
        ASSERT_TRUE(InitSettingsFile());
        LoadEditorSettings();
        g_nTabWidth = 4;
        g_bDeleteLine = false;
        ClearSymbolIndex();
        const QString api = quvtest::TestTempDir() + QStringLiteral("/api.xml");
        quvtest::WriteFileBytes(api, QByteArray(R"(<?xml version="1.0" encoding="utf-8"?>
<catalogue><Platform name="android"><dll name="系统"><namespace name="Touch">
<function name="tap"><pram>(x, y)</pram><example>函数原型:|tap(x, y)
函数说明:|点击
调用例子:|tap(1, 2)</example></function>
<function name="tapHold"><pram>(x, y, ms)</pram><example>函数原型:|tapHold(x, y, ms)
函数说明:|按住</example></function>
</namespace></dll></Platform></catalogue>
)").replace("\n", "\r\n").toStdString());
        g_apiMng.Clear();
        ASSERT_TRUE(g_apiMng.LoadApiXml(api));
        frame = std::make_unique<CMainFrame>();
        frame->runWelcomeDialog = [] {};
        ASSERT_TRUE(frame->Create());
        docs = WireEditorFrame(frame.get());
        // The project subsystem's entry without its tree: a saved script is parsed into the index.
        frame->Services().updateFileSymbols = [](const QString& path) { RefreshFileSymbols(path); };
        frame->Services().applyFileSymbols = [this](const QString& path, const QString& md5, const QString& symbols) {
            appliedSymbols << AppliedSymbols{path, md5};
            ParseFileSymbols(path, symbols);
        };
        QObject::connect(frame.get(), &CMainFrame::outputLine, frame.get(),
                         [this](const QString& text, bool) { output << text; });
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }

    void TearDown() override
    {
        frame.reset();
        g_apiMng.Clear();
    }

    // A file in the scratch folder with the given bytes; returns its path.
    static QString File(const QString& name, const std::string& bytes)
    {
        const QString path = quvtest::TestTempDir() + QLatin1Char('/') + name;
        quvtest::WriteFileBytes(path, bytes);
        return path;
    }

    CQDView* Open(const QString& path)
    {
        docs->ActivateScriptDocument(path);
        return qobject_cast<CQDView*>(docs->FindView(path, DocumentKind::Script));
    }

    QStringList BoxTexts() const
    {
        QStringList t;
        for (const auto& c : quvtest::MessageBoxRecorder::Instance().Calls())
            t << c.text;
        return t;
    }

    static QByteArray Text(CEditorView* view) { return view->Editor()->Text(); }
};
