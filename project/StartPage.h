// The start page (示例): a document window of the frame's tabbed area with links to the maker's
// pages, the recent projects, the example projects of the program folder in six categories, and
// two check boxes (show at start-up, close after a project loads). A click on a project posts its
// path to the main frame, which opens it.
//
// The page is a text browser filled from the program's own template. Its links use the private
// scheme "quvstart:" and carry an index into the lists the page was built from, never a path.
#pragma once

#include "core/CommandTarget.h"
#include "core/KeyOwner.h"
#include "editor/Document.h"
#include "editor/View.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <array>
#include <optional>

class QCheckBox;
class QTextBrowser;
class CMainFrame;
class CChildFrame;

struct ExampleCategory {
    const char* label;   // tab label and category folder name
    const char* listId;  // id of the category's list
    const char* prefix;  // id prefix of the category's links
};
constexpr int kExampleCategoryCount = 6;
extern const ExampleCategory kExampleCategories[kExampleCategoryCount];

// Lists the project files of a category folder: one entry "<example folder>|<file name>" per
// file whose trimmed, lower-cased name ends in ".quvproj", example folders (dot-folders skipped)
// and files in name order. False when the folder or one of its example folders cannot be listed.
bool ListExampleProjects(const QString& folder, QStringList& list);

// The label of a recent project: the file name up to its first ".".
QString RecentProjectLabel(const QString& path);

struct ExampleLink {
    QString name;  // the example folder
    QString path;  // the project file
};

// What the page shows. A category without a value could not be listed and stays empty.
struct StartPageContent {
    QStringList recent;
    std::array<std::optional<QList<ExampleLink>>, kExampleCategoryCount> examples;
    std::array<QString, 2> adLinks;  // the maker's web site and forum
    int tab = 0;                     // the category whose list shows
};

// The page's HTML; every name and path in it is escaped.
QString BuildStartPageHtml(const StartPageContent& content);
// Reads the recent projects and the example folders of the program folder.
StartPageContent GatherStartPageContent();

// What a link of the page asks for.
struct StartPageLink {
    enum Kind { None, History, Example, Ad, Android, Tab } kind = None;
    int category = 0;
    int index = 0;
};
StartPageLink ParseStartPageLink(const QUrl& url);

class CStartHtmlDia : public QWidget {
    Q_OBJECT
public:
    explicit CStartHtmlDia(QObject* frame, QWidget* parent = nullptr);
    // Builds the page again from the recent list and the example folders.
    void FillPage();
    // Stores the check boxes in the settings globals and writes [StartPage].
    void SaveChecks();

    QTextBrowser* browser;
    QCheckBox* closedAfterLoadCheck;
    QCheckBox* showWhenStartCheck;
    const StartPageContent& Content() const { return content_; }

private:
    void OnLink(const QUrl& url);
    void OnHover(const QUrl& url);
    void Render();

    QObject* frame_;
    StartPageContent content_;
};

class CStartDoc : public CDocument {
    Q_OBJECT
public:
    explicit CStartDoc(QObject* parent = nullptr);
    bool OnOpenDocument(const QString& path) override;
    void OnCloseDocument() override;
};

// The page's view. It has no text and no caret: while it is the active document, going to a line
// is disabled (保存 stays with the editors behind it), and F5 on the page does nothing (it neither
// reloads the page nor starts a debug run).
class CStartView : public CView, public ICommandTarget, public IKeyOwner {
    Q_OBJECT
public:
    explicit CStartView(QObject* frame, QWidget* parent = nullptr);
    CStartHtmlDia* Page() const { return page_; }
    bool OnCommand(int id) override;
    std::optional<bool> CommandEnabled(int id) override;
    bool OwnsKey(const QKeyEvent& event) const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    CStartHtmlDia* page_;
};

// Activates the start page, or opens one when there is none; returns its window.
CChildFrame* ShowStartPage(CMainFrame* frame);
// Joins the start page to a created frame: its service entry (and so its command).
void WireStartPage(CMainFrame* frame);
