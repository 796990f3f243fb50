#include "core/LinkOpener.h"
#include "core/WarnTipsDlg.h"

#include "core/AppProfile.h"
#include "core/CommandIds.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

CMyWarnTipsDlg::CMyWarnTipsDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dialog_%1").arg(IDD_WARNTIPS));
    setWindowTitle(QStringLiteral("QUV提示"));
    resize(460, 260);
    auto* v = new QVBoxLayout(this);
    text_ = new QTextBrowser(this);
    text_->setObjectName(QStringLiteral("control_%1").arg(IDC_WARNTIPS_TEXT));
    // The interface font, as every other text of the program; the editor's Song face is a serif.
    text_->setFont(QApplication::font());
    // Tab stops every half inch, as in a rich text box: the signature after five tabs stays
    // inside the box instead of running past its right edge.
    text_->setTabStopDistance(text_->logicalDpiX() / 2.0);
    // Links are handled here: a click opens the address and leaves the caret and selection alone.
    text_->setOpenLinks(false);
    text_->setOpenExternalLinks(false);
    const QString forum = MakerForumUrl();
    const QString html =
        QStringLiteral("<p style='white-space:pre'> 欢迎您使用QUV(Vantor)脚本编辑器<br>"
                       "\t如果您在开发中遇到任何问请访问论坛：<br><a href=\"%1\">%2</a><br><br>"
                       "\t\t\t\t\tQUVVantor</p>")
            .arg(forum.toHtmlEscaped(), forum.toHtmlEscaped());
    text_->setHtml(html);
    v->addWidget(text_, 1);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    v->addWidget(ok, 0, Qt::AlignHCenter);

    openUrl = [](const QUrl& url) { OpenLinkOrSay(url); };
    text_->viewport()->installEventFilter(this);
}

bool CMyWarnTipsDlg::eventFilter(QObject* watched, QEvent* event)
{
    // A left press over a link opens it; press and release over a link are handled here, so the
    // caret and the selection stay where they were.
    const QEvent::Type t = event->type();
    if (watched == text_->viewport()
        && (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease || t == QEvent::MouseButtonDblClick)) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QString anchor = text_->anchorAt(me->position().toPoint());
        if (me->button() == Qt::LeftButton && !anchor.isEmpty()) {
            if (t == QEvent::MouseButtonPress) {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                if (openUrl)
                    openUrl(QUrl(anchor));
                QApplication::restoreOverrideCursor();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
