#include "project/StartPage.h"

#include "core/AppGlobals.h"
#include "core/CommandIds.h"
#include "core/MainFrame.h"
#include "core/PrivateMessages.h"
#include "core/SetOnce.h"
#include "core/Settings.h"
#include "editor/ChildFrame.h"
#include "editor/DocManager.h"
#include "online/OnlineHosts.h"
#include "online/OpenWebPage.h"
#include "project/RecentFiles.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QMdiArea>
#include <QTextBrowser>
#include <QVBoxLayout>

const ExampleCategory kExampleCategories[kExampleCategoryCount] = {
    {"基本语法", "con_idname_1", "BasicCommand"}, {"脚本技巧", "con_idname_2", "ScripSkill"},
    {"插件应用", "con_idname_3", "DllCommand"},   {"游戏应用", "con_idname_4", "WebGame"},
    {"网页控件", "con_idname_5", "WebControl"},   {"未分类", "con_idname_6", "UnNamed"},
};

namespace {

const QString kScheme = QStringLiteral("quvstart");
const QString kTitle = QStringLiteral("示例");

QString Esc(const QString& text)
{
    return text.toHtmlEscaped();
}

QString Link(const QString& what)
{
    return kScheme + QLatin1Char(':') + what;
}

// The page template: the banner, the two columns and the places the content goes.
const char kTemplate[] = R"(<html><head><title>欢迎页</title><style>
body { font-size: 12px; font-family: "宋体"; color: #000000; background-color: #f4f8fb; }
a { color: #4e9cd7; text-decoration: none; }
.banner { font-size: 20px; font-weight: bold; color: #ffffff; background-color: #1c7bc3; }
.select { background-color: #ffffff; font-weight: bold; }
.tab { background-color: #dde9f3; }
h3 { font-size: 13px; }
</style></head><body>
<table width="880" cellspacing="0" cellpadding="8"><tr><td class="banner" colspan="2">QUV 示例代码</td></tr>
<tr><td width="240" valign="top">
<p>@ADS@</p>
<h3>最近打开项目</h3>
@HISTORY@
</td><td width="560" valign="top">
<p>平台: <a href="@ANDROID@" id="id_android">安卓</a></p>
<table cellspacing="0" cellpadding="4"><tr>@TABS@</tr></table>
<div id="content">@LIST@</div>
</td></tr></table>
</body></html>
)";

} // namespace

bool ListExampleProjects(const QString& folder, QStringList& list)
{
    list.clear();
    const QDir dir(folder);
    if (!dir.exists() || !dir.isReadable())
        return false;
    const QStringList examples = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& example : examples) {
        if (example.startsWith(QLatin1Char('.')))
            continue;
        const QDir sub(dir.filePath(example));
        if (!sub.isReadable())
            return false;
        for (const QString& file : sub.entryList(QDir::Files | QDir::Hidden, QDir::Name))
            if (file.trimmed().toLower().endsWith(QStringLiteral(".quvproj")))
                list.append(example + QLatin1Char('|') + file);
    }
    return true;
}

QString RecentProjectLabel(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.left(dot);
}

QString BuildStartPageHtml(const StartPageContent& c)
{
    QString ads;
    const char* const adNames[2] = {"QUV官方网站", "QUV论坛"};
    for (int i = 0; i < 2; ++i)
        ads += QStringLiteral("<a href=\"%1\" class=\"MyAds\">%2</a><br/>")
                   .arg(Link(QStringLiteral("ad/%1").arg(i)), QString::fromUtf8(adNames[i]));

    QString history = QStringLiteral("<div id=\"histroyList\">");
    for (int i = 0; i < c.recent.size(); ++i)
        history += QStringLiteral("<p><a class=\"file\" href=\"%1\" id=\"ProHistroyButton%2\" title=\"%3\">%4</a></p>")
                       .arg(Link(QStringLiteral("history/%1").arg(i)))
                       .arg(i)
                       .arg(Esc(c.recent[i]), Esc(RecentProjectLabel(c.recent[i])));
    history += QStringLiteral("</div>");

    QString tabs;
    for (int k = 0; k < kExampleCategoryCount; ++k)
        tabs += QStringLiteral("<td id=\"idname%1\" class=\"%2\"><a href=\"%3\">%4</a></td>")
                    .arg(k + 1)
                    .arg(k == c.tab ? QStringLiteral("select") : QStringLiteral("tab"),
                         Link(QStringLiteral("tab/%1").arg(k)), QString::fromUtf8(kExampleCategories[k].label));

    // Only the selected category's list is part of the page; hovering a tab builds it again.
    const int k = std::clamp(c.tab, 0, kExampleCategoryCount - 1);
    QString list = QStringLiteral("<ul id=\"%1\">").arg(QString::fromLatin1(kExampleCategories[k].listId));
    if (c.examples[static_cast<size_t>(k)]) {
        const QList<ExampleLink>& links = *c.examples[static_cast<size_t>(k)];
        for (int i = 0; i < links.size(); ++i)
            list += QStringLiteral("<li><a href=\"%1\" id=\"%2%3\" title=\"%4\">%5</a></li>")
                        .arg(Link(QStringLiteral("example/%1/%2").arg(k).arg(i)),
                             QString::fromLatin1(kExampleCategories[k].prefix))
                        .arg(i)
                        .arg(Esc(links[i].path), Esc(links[i].name));
    }
    list += QStringLiteral("</ul>");

    QString page = QString::fromUtf8(kTemplate);
    page.replace(QStringLiteral("@ADS@"), ads);
    page.replace(QStringLiteral("@HISTORY@"), history);
    page.replace(QStringLiteral("@ANDROID@"), Link(QStringLiteral("android")));
    page.replace(QStringLiteral("@TABS@"), tabs);
    page.replace(QStringLiteral("@LIST@"), list);
    return page;
}

StartPageContent GatherStartPageContent()
{
    StartPageContent c;
    c.recent = RecentFiles();
    for (int k = 0; k < kExampleCategoryCount; ++k) {
        const QString folder = g_strAppDir + QStringLiteral("/Examples/Android/") +
                               QString::fromUtf8(kExampleCategories[k].label) + QLatin1Char('/');
        QStringList entries;
        if (!ListExampleProjects(folder, entries))
            continue;
        QList<ExampleLink> links;
        for (const QString& entry : entries) {
            const qsizetype bar = entry.indexOf(QLatin1Char('|'));
            const QString name = entry.left(bar);
            links.append({name, folder + name + QLatin1Char('/') + entry.mid(bar + 1)});
        }
        c.examples[static_cast<size_t>(k)] = links;
    }
    c.adLinks = {onlinehosts::Address(onlinehosts::Host::WebSite, QString()),
                 onlinehosts::Address(onlinehosts::Host::WebSite, QStringLiteral("/bbs/"))};
    return c;
}

StartPageLink ParseStartPageLink(const QUrl& url)
{
    StartPageLink link;
    if (url.scheme() != kScheme)
        return link;
    const QStringList parts = url.path().split(QLatin1Char('/'));
    auto number = [&](int i, int& out) {
        bool ok = false;
        out = i < parts.size() ? parts[i].toInt(&ok) : 0;
        return ok && out >= 0;
    };
    const QString what = parts.value(0);
    if (what == QLatin1String("android") && parts.size() == 1)
        link.kind = StartPageLink::Android;
    else if (what == QLatin1String("history") && parts.size() == 2 && number(1, link.index))
        link.kind = StartPageLink::History;
    else if (what == QLatin1String("ad") && parts.size() == 2 && number(1, link.index) && link.index < 2)
        link.kind = StartPageLink::Ad;
    else if (what == QLatin1String("tab") && parts.size() == 2 && number(1, link.index) &&
             link.index < kExampleCategoryCount)
        link.kind = StartPageLink::Tab;
    else if (what == QLatin1String("example") && parts.size() == 3 && number(1, link.category) &&
             link.category < kExampleCategoryCount && number(2, link.index))
        link.kind = StartPageLink::Example;
    return link;
}

// ---- The page ---------------------------------------------------------------------------------

CStartHtmlDia::CStartHtmlDia(QObject* frame, QWidget* parent) : QWidget(parent), frame_(frame)
{
    browser = new QTextBrowser(this);
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    browser->setContextMenuPolicy(Qt::NoContextMenu);
    browser->setFrameShape(QFrame::NoFrame);
    closedAfterLoadCheck = new QCheckBox(QStringLiteral("在项目加载后关闭此页"), this);
    showWhenStartCheck = new QCheckBox(QStringLiteral("启动时显示此页"), this);
    closedAfterLoadCheck->setObjectName(QStringLiteral("ClosedAfterLoadCheck"));
    showWhenStartCheck->setObjectName(QStringLiteral("ShowWhenStartCheck"));
    closedAfterLoadCheck->setChecked(g_bStartPageClose.load());
    showWhenStartCheck->setChecked(g_bStartPageShow.load());
    auto* checks = new QHBoxLayout;
    checks->addWidget(closedAfterLoadCheck);
    checks->addWidget(showWhenStartCheck);
    checks->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser, 1);
    layout->addLayout(checks);

    connect(closedAfterLoadCheck, &QCheckBox::toggled, this, [](bool on) { g_bStartPageClose = on; });
    connect(showWhenStartCheck, &QCheckBox::toggled, this, [](bool on) { g_bStartPageShow = on; });
    connect(browser, &QTextBrowser::anchorClicked, this, &CStartHtmlDia::OnLink);
    connect(browser, qOverload<const QUrl&>(&QTextBrowser::highlighted), this, &CStartHtmlDia::OnHover);
    FillPage();
}

void CStartHtmlDia::FillPage()
{
    content_ = GatherStartPageContent();
    Render();
}

void CStartHtmlDia::Render()
{
    browser->setHtml(BuildStartPageHtml(content_));
}

void CStartHtmlDia::OnHover(const QUrl& url)
{
    const StartPageLink link = ParseStartPageLink(url);
    if (link.kind == StartPageLink::Tab && link.index != content_.tab) {
        content_.tab = link.index;
        Render();
    }
}

void CStartHtmlDia::OnLink(const QUrl& url)
{
    const StartPageLink link = ParseStartPageLink(url);
    QString project;
    switch (link.kind) {
    case StartPageLink::History:
        project = content_.recent.value(link.index);
        break;
    case StartPageLink::Example: {
        const auto& links = content_.examples[static_cast<size_t>(link.category)];
        if (links && link.index < links->size())
            project = links->at(link.index).path;
        break;
    }
    case StartPageLink::Ad:
        OpenWebPage(content_.adLinks[static_cast<size_t>(link.index)]);
        return;
    case StartPageLink::Android:
        content_.tab = 0;
        FillPage();
        return;
    case StartPageLink::Tab:
        OnHover(url);
        return;
    case StartPageLink::None:
        return;
    }
    if (!project.isEmpty() && frame_)
        PostPrivateMessage(frame_, WM_QD_OPENPROJECT, 0, 0, project);
}

void CStartHtmlDia::SaveChecks()
{
    g_bStartPageShow = showWhenStartCheck->isChecked();
    g_bStartPageClose = closedAfterLoadCheck->isChecked();
    auto text = [](bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); };
    WriteSetting(QStringLiteral("StartPage"), QStringLiteral("Show"), text(g_bStartPageShow.load()));
    WriteSetting(QStringLiteral("StartPage"), QStringLiteral("Close"), text(g_bStartPageClose.load()));
}

// ---- Document and view ------------------------------------------------------------------------

CStartDoc::CStartDoc(QObject* parent) : CDocument(DocumentKind::StartPage, parent)
{
    SetTitle(kTitle);
}

bool CStartDoc::OnOpenDocument(const QString&)
{
    SetTitle(kTitle);
    return true;
}

void CStartDoc::OnCloseDocument()
{
    if (auto* view = qobject_cast<CStartView*>(GetView()))
        view->Page()->SaveChecks();
}

CStartView::CStartView(QObject* frame, QWidget* parent) : CView(parent)
{
    page_ = new CStartHtmlDia(frame, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);
    setFocusProxy(page_->browser);
}

namespace {

// The frame's commands that act on the active document's text (the find command asks for an
// editor by itself). 保存 is not one of them: it saves every editor, and is greyed by its own rule
// while none is open.
bool NeedsText(int id)
{
    return id == ID_STATUSBAR_PANE2;
}

} // namespace

bool CStartView::OnCommand(int id)
{
    return NeedsText(id);
}

std::optional<bool> CStartView::CommandEnabled(int id)
{
    if (NeedsText(id))
        return false;
    return std::nullopt;
}

bool CStartView::OwnsKey(const QKeyEvent& event) const
{
    return event.key() == Qt::Key_F5;
}

void CStartView::keyPressEvent(QKeyEvent* event)
{
    if (OwnsKey(*event))
        event->accept();
    else
        CView::keyPressEvent(event);
}

void CStartView::keyReleaseEvent(QKeyEvent* event)
{
    if (OwnsKey(*event))
        event->accept();
    else
        CView::keyReleaseEvent(event);
}

CChildFrame* ShowStartPage(CMainFrame* frame)
{
    CDocManager* docs = CDocManager::Instance();
    if (!docs)
        return nullptr;
    const QList<CChildFrame*> open = docs->Documents(DocumentKind::StartPage);
    if (!open.isEmpty()) {
        frame->MdiArea()->setActiveSubWindow(open.first());
        return open.first();
    }
    auto* document = new CStartDoc;
    auto* view = new CStartView(frame);
    document->OnOpenDocument(QString());
    return docs->AddDocument(new CChildFrame(document, view));
}

void WireStartPage(CMainFrame* frame)
{
    SetOnce(frame->Services().showStartPage, "showStartPage", [frame] { ShowStartPage(frame); });
}
