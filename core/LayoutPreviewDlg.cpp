#include "core/LayoutPreviewDlg.h"

#include <QPointer>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
QPointer<H5DLG> g_H5Dlg;
}

H5DLG::H5DLG(QWidget* parent) : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Quv界面预览(请在手机中查看最终效果)"));
    resize(383, 653);
    m_explorer = new QTextBrowser(this);
    m_explorer->setObjectName(QStringLiteral("explorer"));
    // The page shows no context menu.
    m_explorer->setContextMenuPolicy(Qt::NoContextMenu);
    m_explorer->setOpenLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_explorer);
}

H5DLG* LayoutPreview()
{
    return g_H5Dlg;
}

void CreateLayoutPreview()
{
    if (!g_H5Dlg)
        g_H5Dlg = new H5DLG;
}

void DestroyLayoutPreview()
{
    delete g_H5Dlg.data();
}
