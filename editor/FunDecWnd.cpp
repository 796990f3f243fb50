#include "editor/FunDecWnd.h"

#include "core/MessageBox.h"
#include "core/StringConv.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// The page: three rows, their labels on light grey, the slots filled by ShowFunctionHelp.
const char kPageTemplate[] =
    "<html><head><style>"
    "body { margin: 0; font-size: 12px; }"
    "td { border: 1px solid #ccc; padding: 2px; }"
    "td.label { background-color: #f1f1f1; white-space: nowrap; }"
    "</style></head><body>"
    "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\">"
    "<tr><td class=\"label\">功能原型</td><td style=\"background-color: #c8e2ff\">@FUNCTION@</td></tr>"
    "<tr><td class=\"label\">功能说明</td><td><table width=\"100%\" border=\"0\"><tr><td>@DESCRIPTION@</td></tr>"
    "</table>@PARAMETERS@</td></tr>"
    "<tr><td class=\"label\">功能举例</td><td width=\"98%\">@EXAMPLE@</td></tr>"
    "</table></body></html>";

QString Blue(const QString& text)
{
    return QStringLiteral("<span style='color:blue'>") + text + QStringLiteral("</span>");
}

bool IsNumberDelimiter(QChar c)
{
    return QStringLiteral("+-*,/ ><%&|!()=").contains(c);
}

// The character before position i as the text reads: an escape counts as the character it stands for.
QChar CharBefore(const QString& text, qsizetype i)
{
    if (text[i - 1] == QLatin1Char(';')) {
        const struct {
            const char* entity;
            char c;
        } entities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
        for (const auto& e : entities) {
            const QString entity = QLatin1String(e.entity);
            if (i >= entity.size() && text.mid(i - entity.size(), entity.size()) == entity)
                return QLatin1Char(e.c);
        }
    }
    return text[i - 1];
}

bool IsHexDigit(QChar c)
{
    return c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

QString ColourExample(const QString& code)
{
    QString text = EscapeMarkup(code);
    static const char* const keywords[] = {
        "变量 ", "var ", " 真 ", " 假 ", "true ", " false ", "返回 ", "return ", "功能 ", "function ", "如果", "if",
        "否则", "else", "elseif", "否则如果", "循环", "while", "继续", "跳出", "continue", "break", "for", "遍历",
    };
    for (const char* k : keywords) {
        const QString word = QString::fromUtf8(k);
        text.replace(word, Blue(word == QStringLiteral("true ") ? QStringLiteral(" true ") : word));
    }
    text.replace(QStringLiteral("end\r"), Blue(QStringLiteral("end")));
    text.replace(QStringLiteral("结束\r"), Blue(QStringLiteral("结束")));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("<br/>"));
    text.replace(QLatin1Char('\r'), QStringLiteral("<br/>"));
    text.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));

    QStringList strings;
    QStringList comments;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.mid(i, 2) == QStringLiteral("//")) {
            qsizetype end = text.indexOf(QStringLiteral("<br/>"), i);
            if (end < 0)
                end = text.size();
            comments << text.mid(i, end - i);
            i = end - 1;
            continue;
        }
        if (text[i] == QLatin1Char('"')) {
            qsizetype end = text.indexOf(QLatin1Char('"'), i + 1);
            end = end < 0 ? text.size() : end + 1;
            strings << text.mid(i, end - i);
            i = end - 1;
            continue;
        }
        const bool afterDelimiter = i > 0 && IsNumberDelimiter(CharBefore(text, i));
        qsizetype end = i;
        if (afterDelimiter && text[i].isDigit()) {
            while (end < text.size() && (text[end].isDigit() || text[end] == QLatin1Char('.')))
                ++end;
        } else if (afterDelimiter && text[i] == QLatin1Char('#') && i + 1 < text.size() && IsHexDigit(text[i + 1])) {
            ++end;
            while (end < text.size() && IsHexDigit(text[end]))
                ++end;
        }
        if (end > i) {
            const QString number = QStringLiteral("<span style='color:Teal'>%1</span>").arg(text.mid(i, end - i));
            text.replace(i, end - i, number);
            i += number.size() - 1;
        }
    }
    for (const QString& s : strings)
        text.replace(s, QStringLiteral("<span style='color:red'>") + s + QStringLiteral("</span>"));
    for (const QString& c : comments)
        text.replace(c, QStringLiteral("<span style='color:Green'>") + c + QStringLiteral("</span>"));
    return text;
}

} // namespace

FunctionHelpHtml RenderFunctionHelp(const QString& prototype, const QString& description, const QString& code)
{
    FunctionHelpHtml html;
    QString proto = EscapeMarkup(prototype);
    proto.replace(QStringLiteral("变量 "), Blue(QStringLiteral("变量 ")));
    proto.replace(QStringLiteral("var "), Blue(QStringLiteral("var ")));
    html.function = QStringLiteral("<a ID=Function target=_blank >%1</a> ").arg(proto);

    QString summary = description;
    QString rest;
    const qsizetype firstBreak = description.indexOf(QLatin1Char('\n'));
    if (firstBreak >= 0) {
        summary = description.left(firstBreak);
        rest = description.mid(firstBreak + 1);
    }
    summary.remove(QLatin1Char('\r'));
    QString rows;
    while (!rest.isEmpty()) {
        qsizetype cut = rest.indexOf(QLatin1Char('\n'));
        if (cut < 0)
            cut = rest.indexOf(QLatin1Char('\r'));
        QString line = cut < 0 ? rest : rest.left(cut);
        rest = cut < 0 ? QString() : rest.mid(cut + 1);
        line.remove(QLatin1Char('\r'));
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        const QString name = colon < 0 ? QString() : line.left(colon);
        const QString meaning = colon < 0 ? line : line.mid(colon + 1);
        rows += QStringLiteral("<tr><td width=\"10%\" style=\" padding:2px 0;color:#06C; \">%1</td><td>%2</td></tr>")
                    .arg(EscapeMarkup(name), EscapeMarkup(meaning));
    }
    html.description = QStringLiteral("<a id=FunctionDescription class=textBox target=_blank>%1</a>").arg(EscapeMarkup(summary));
    html.parameters = QStringLiteral("<a id=FunctionParamsDescription class=textBox target=_blank>\t\t\t\t\t\t"
                                     "<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\t\t\t\t\t\t%1</table></a>")
                          .arg(rows);
    html.example = QStringLiteral("<a ID=FunctionExample target=_blank >%1</a> ").arg(ColourExample(code));
    return html;
}

CQDFunDecWnd::CQDFunDecWnd(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("functionDescriptionPane"));
    page_ = new QTextBrowser(this);
    page_->setObjectName(QStringLiteral("functionPage"));
    page_->setOpenLinks(false);
    page_->setFrameShape(QFrame::NoFrame);
    copy_ = new QPushButton(QStringLiteral("复制代码"), this);
    copy_->setObjectName(QStringLiteral("btn_copy"));
    copy_->setFixedSize(74, 22);
    copy_->setStyleSheet(QStringLiteral("QPushButton { color: white; background-color: #4aa9ea; border: none; }"
                                        "QPushButton:hover { background-color: #ff6e01; }"));
    connect(copy_, &QPushButton::clicked, this, &CQDFunDecWnd::CopyExample);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(copy_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_, 1);
    layout->addLayout(buttons);
    ShowFunctionHelp(QString(), QString(), QString(), QString(), QString());
}

void CQDFunDecWnd::ShowFunctionHelp(const QString&, const QString&, const QString& prototype, const QString& description,
                                    const QString& code)
{
    const FunctionHelpHtml parts = RenderFunctionHelp(prototype, description, code);
    html_ = QString::fromUtf8(kPageTemplate);
    html_.replace(QStringLiteral("@FUNCTION@"), parts.function);
    html_.replace(QStringLiteral("@DESCRIPTION@"), parts.description);
    html_.replace(QStringLiteral("@PARAMETERS@"), parts.parameters);
    html_.replace(QStringLiteral("@EXAMPLE@"), parts.example);
    page_->setHtml(html_);
    code_ = code;
}

void CQDFunDecWnd::CopyExample()
{
    QString text = code_;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QApplication::clipboard()->setText(text);
    QuvMessageBox(QStringLiteral("复制成功!"));
}
