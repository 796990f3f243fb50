#include "core/LinkOpener.h"
#include "core/AboutDlg.h"

#include "core/AppProfile.h"
#include "core/CommandIds.h"
#include "core/StaticEx.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("关于 QUV"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("QUV %1 版").arg(g_strAppVersion), this));
    v->addWidget(new QLabel(QStringLiteral("Copyright (C) Vantor. 保留所有权利。"), this));
    link_ = new CStaticEx(MakerSiteUrl(), this);
    link_->setObjectName(QStringLiteral("control_%1").arg(IDC_ABOUT_LINK));
    link_->m_textColor = QColor(107, 154, 253);
    link_->m_bHandCursor = true;
    link_->m_bUnderlineOnHover = true;
    link_->SetPointFont();
    v->addWidget(link_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    v->addWidget(buttons);
    openUrl = [](const QUrl& url) { OpenLinkOrSay(url); };
    connect(link_, &CStaticEx::clicked, this, [this] {
        if (openUrl)
            openUrl(QUrl(MakerSiteUrl()));
    });
}
