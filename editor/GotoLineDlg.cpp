#include "editor/GotoLineDlg.h"

#include "core/MessageBox.h"
#include "editor/EditorView.h"
#include "editor/QDView.h"
#include "editor/ScintillaWnd.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <limits>

using Sci = QsciScintillaBase;

qint64 ParseLineNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?)(\\d+)\\s*$"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return 0;
    const bool negative = m.captured(1) == QLatin1String("-");
    bool ok = false;
    const qint64 magnitude = m.captured(2).toLongLong(&ok);
    if (!ok)
        return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return negative ? -magnitude : magnitude;
}

CQDJumperLineDlg::CQDJumperLineDlg(CEditorView* view, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dialog347"));
    setWindowTitle(QStringLiteral("转到行"));
    label_ = new QLabel(QStringLiteral("行号(1~100):"), this);
    label_->setObjectName(QStringLiteral("label1089"));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("edit1088"));
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(edit_);
    layout->addWidget(buttons);

    if (!view)
        return;
    CScintillaWnd* editor = view->Editor();
    const int lines = static_cast<int>(editor->Call(Sci::SCI_GETLINECOUNT));
    if (lines < 1)
        return;
    label_->setText(QStringLiteral("行号:(1 - %1)").arg(lines));
    const long caretLine = editor->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(editor->Call(Sci::SCI_GETCURRENTPOS)));
    edit_->setText(QString::number(caretLine + 1));
    edit_->selectAll();
    view_ = view;
    lineCount_ = lines;
}

void CQDJumperLineDlg::accept()
{
    const qint64 v = ParseLineNumber(edit_->text());
    if (view_ && v != 0 && v <= lineCount_) {
        // A negative number goes to the first line.
        view_->GotoLine(static_cast<int>(std::max<qint64>(v, 1)));
        QDialog::accept();
        return;
    }
    // The two editor kinds word the refusal apart: the layout editor puts blanks around the numbers.
    const bool script = !view_ || qobject_cast<CQDView*>(view_.data());
    const QString text = script ? QStringLiteral("跳转失败,原因:\n指定行数(%1)已超出最大行数(%2)!")
                                : QStringLiteral("跳转失败,原因:\n指定行数( %1 )已超出最大行数( %2 )!");
    QuvMessageBox(text.arg(v).arg(lineCount_));
}
