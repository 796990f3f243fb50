// Rows of the output pane that name a file and a line, and where a double-click on them goes.
//
// RecognizeOutputLine reads a row's text; the first form whose test holds decides:
//   1 error          ">错误:<path> 行号:<line> 错误信息:<message>"
//   2 find result    "行号:( <line> ) -- <matched text> -- <path>"
//   3 paused         "程序暂停在 <line> 行 \t文件:<path>"
//   4 script output  "输出>>" ... "行号:<line>" ... "文件:<path>"
//   5 runtime error  contains "LUA_ERRRUN":  "LUA_ERRRUN failed = <path>.t:<line>:<message>"
//   6 compiler error contains "<compiler name>:":  "luac: <path>.t:<line>: <message>"
// Paths are absolute Linux paths and may hold ":" and " -- ". A find result's path is the text
// after the last " -- /" (so the matched text may hold " -- " and even " -- /" as long as the
// path has none); a runtime or compiler error's path ends at the first ".t" followed by
// ":<digits>:". A line of -1 names no line.
//
// PlanOutputJump decides what a double-click does with a recognised row: which editor opens the
// path and which line it goes to. `exists` tells whether a path exists on disk.
#pragma once

#include <QString>
#include <functional>

enum class OutputLineForm { None, Error, FindResult, Paused, ScriptOutput, RuntimeError, CompilerError };

struct OutputLineTarget {
    OutputLineForm form = OutputLineForm::None;
    QString path;
    int line = -1;        // 1-based, as the row says
    QString selectText;   // find results only
    QString fallbackPath; // compiler errors only: the project's own start script
};

// projectDir and projectName give the compiler form's fallback "<projectDir>/<projectName>.t".
OutputLineTarget RecognizeOutputLine(const QString& text, const QString& projectDir = QString(),
                                     const QString& projectName = QString());

// Writers of the forms that the program produces itself.
QString FindResultRow(int line, const QString& matchedText, const QString& path);
QString RuntimeErrorRow(const QString& path, int line, const QString& message);

enum class JumpEditor {
    None,
    Script,       // the script editor of the path (opened when none shows it) goes to the line
    ScriptSelect, // the same, and the matched text on the line is selected
    Layout,       // the layout editor of the path goes to the line
};

struct OutputJump {
    JumpEditor editor = JumpEditor::None;
    QString path;
    int line = -1; // 1-based line the editor goes to
    QString selectText;
};

OutputJump PlanOutputJump(const OutputLineTarget& target, bool androidProject,
                          const std::function<bool(const QString& path)>& exists);
