// The output pane: four lists under tabs at the bottom of the pane.
//   1 "输出信息"  output list: rows of the build, install, debug and backup steps; link rows drawn
//                 orange-red, every other row green
//   2 "变量查看"  the debugger's variable list
//   3 "查找"      find results
//   4 "LogCat"    the device log, read by running the configured debug bridge
// A double-click on a row of the output, find or LogCat list opens the file and line the row
// names. Rows may be added and lists cleared from any thread: the work runs on the interface
// thread in the order it was handed in.
#pragma once

#include "core/FindResult.h"
#include "project/OutputLine.h"
#include "platform/WriteResult.h"

#include <QListWidget>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>

class QMenu;
class QTabWidget;
class LogcatReader;

// One recorded link row of a list.
struct OutputLinkEntry {
    int row = -1;
    QString path;
    int kind = -1;
};

class CQDListCtrl : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLinks = 128;

    explicit CQDListCtrl(QWidget* parent = nullptr);

    void SetLinkColouring(bool on) { linkColouring_ = on; }
    // Records a link row while fewer than 128 are recorded; later links are dropped.
    void AddLink(int row, const QString& path, int kind);
    int LinkCount() const { return linkCount_; }
    void ClearLinks();
    // The colour the list draws a row's text in.
    QColor GetRowTextColor(int row) const;
    // The colours a row is drawn in, made readable on the skin's list and selection backgrounds.
    struct RowColours {
        QColor text;
        QColor selectedText;
    };
    RowColours ShownRowColours(int row) const;
    // The row under the pointer (last seen by a move, press or right-click); -1 when none.
    int HotRow() const { return hotRow_ < count() ? hotRow_ : -1; }

signals:
    // A row was double-clicked; text is the row under the pointer (empty when none).
    void rowDoubleClicked(const QString& text);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void TrackHotRow(const QPoint& viewportPos);

    int hotRow_ = -1;
    std::array<OutputLinkEntry, kMaxLinks> links_;
    int linkCount_ = 0;
    bool linkColouring_ = false;
};

class COutputWnd : public QWidget {
    Q_OBJECT
public:
    enum Tab { kOutputTab = 1, kVariableTab = 2, kFindTab = 3, kLogcatTab = 4 };

    struct Hooks {
        std::function<QString()> adbProgram;                    // the configured debug bridge
        std::function<void(const OutputJump& jump)> jump;       // opens an editor at a row's place
        std::function<QString(const QString& proposed)> chooseSaveFile; // empty: cancelled
        std::function<bool(const QUrl& url)> openUrl;           // shows a saved file
        std::function<bool()> hasFindHits;                      // the frame holds find results
    };

    explicit COutputWnd(Hooks hooks = {}, QWidget* parent = nullptr);
    ~COutputWnd() override;

    // Any thread.
    void AddOutputLine(const QString& text, bool link = false, const QString& path = QString(), int kind = -1);
    void AddLogcatText(const QString& text);
    // Empties the output list with its links, and the find list (the clean step). Any thread.
    void ClearOutputAndFind();
    // Empties the find list, brings its tab to the front and lists the results, one row
    // "行号:( line ) -- text -- path" each, scrolled to the last. Any thread.
    void FillFindResults(const QList<FindResult>& results);

    CQDListCtrl* OutputList() const { return output_; }
    CQDListCtrl* FindList() const { return find_; }
    CQDListCtrl* LogcatList() const { return logcat_; }
    QWidget* VariableList() const { return variables_; }
    // Replaces the variable list (tab 2) with the debugger's own widget; the pane owns it.
    void SetVariableList(QWidget* list);
    void ActivateTab(int id);
    int ActiveTab() const;

    // Commands of the lists' context menus.
    bool IsCommandEnabled(int id) const;
    void OnCommand(int id);
    // The context menu of the active tab (the caller owns it); null for a tab without one.
    QMenu* CreateContextMenu(QWidget* parent);

    void SaveOutputToFile();
    // Writes the output list's rows as UTF-16LE with a byte-order mark, each row ended by CR LF.
    // The writer's result.
    WriteResult WriteOutputFile(const QString& path) const;
    void StartLogcat();
    void StopLogcat();
    void ClearLogcat();
    bool LogcatRunning() const { return reader_ != nullptr; }

    // The double-click jump of a row (also the find list's jump command).
    void JumpToRow(const QString& text);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void RunInOrder(std::function<void()> work);
    void AddOutputLineNow(const QString& text, bool link, const QString& path, int kind);
    void AddLogcatLines(const QStringList& lines);
    void CopyRow(CQDListCtrl* list);
    void OnJumpToReference();

    Hooks hooks_;
    QTabWidget* tabs_ = nullptr;
    CQDListCtrl* output_ = nullptr;
    CQDListCtrl* find_ = nullptr;
    CQDListCtrl* logcat_ = nullptr;
    QPointer<QWidget> variables_;
    LogcatReader* reader_ = nullptr;
    std::atomic<int> pending_{0};
};

// Splits a chunk of device log bytes into whole lines (LF or CR LF); the unfinished rest of a
// chunk waits in `pending` for the next chunk. A line holding "LUA_ERRRUN" is read in the system
// code page, every other line as UTF-8.
QStringList SplitLogcatChunk(QByteArray& pending, const QByteArray& chunk);
QString DecodeLogcatLine(const QByteArray& line);
