#include "core/MessageBox.h"

#include "core/DialogOwner.h"
#include "core/DialogRun.h"
#include "core/ScreenFit.h"
#include "core/UiThread.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <atomic>
#include <mutex>

namespace {
std::mutex g_hookMutex;
MessageBoxHook g_hook;

// The program's own texts for the standard buttons, whatever language the desktop speaks.
void NameButtons(QMessageBox& box)
{
    const struct {
        QMessageBox::StandardButton button;
        const char* text;
    } names[] = {
        {QMessageBox::Ok, "确定"},
        {QMessageBox::Cancel, "取消"},
        {QMessageBox::Yes, "是(&Y)"},
        {QMessageBox::No, "否(&N)"},
    };
    for (const auto& n : names)
        if (QAbstractButton* b = box.button(n.button))
            b->setText(QString::fromUtf8(n.text));
}

// The answer of a box that none of its buttons closed (the program's end came first, or the
// calling worker was stopped before the box could be shown): the box's cancel, which no caller
// takes for a yes, a no or an OK; a box with only OK answers OK.
int Unanswered(unsigned type)
{
    return (type & 0x0F) == MB_OK ? IDOK : IDCANCEL;
}

int ShowBox(const QString& text, unsigned type, const QString& caption)
{
    // Owned by the window the author is at (the modal dialog in front, the active window, the
    // one active last when none is active at the moment), the box stays on top of it, is centred
    // over it and gives the focus back to it.
    QMessageBox box(DialogOwner());
    box.setWindowTitle(caption);
    box.setText(text);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);  // a link or path in it can be copied
    switch (type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    switch (type & 0x0F) {
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNOCANCEL: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    NameButtons(box);
    // At least as wide as the title bar needs for the whole caption.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(TitleBarWidth(caption), 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0,
                      1, grid->columnCount());
    switch (RunDialog(box, QMessageBox::NoButton)) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    default: return Unanswered(type);
    }
}
} // namespace

int QuvMessageBox(const QString& text, unsigned type, const QString& caption)
{
    const QString cap = caption.isEmpty() ? QStringLiteral("QUV") : caption;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        if (g_hook)
            return g_hook(text, cap, type);
    }
    // Once the program's end has begun no box is shown: a worker that asks waits for nobody.
    if (!qApp || ProgramEndBegun())
        return Unanswered(type);
    // 0 when the calling worker was stopped before the box was answered.
    const int answer = ShowOnUiThread([text, type, cap] { return ShowBox(text, type, cap); });
    return answer == 0 ? Unanswered(type) : answer;
}

namespace {
std::atomic<BusyWork> g_busyWork{BusyWork::Debug};
} // namespace

void NoteBusyWork(BusyWork work)
{
    g_busyWork = work;
}

void ShowBusyMessage()
{
    switch (g_busyWork.load()) {
    case BusyWork::Compile: QuvMessageBox(QStringLiteral("正在编译中,先等待编译结束")); return;
    case BusyWork::Build: QuvMessageBox(QStringLiteral("正在生成中,先等待生成结束")); return;
    case BusyWork::Install: QuvMessageBox(QStringLiteral("正在安装中,先等待安装结束")); return;
    case BusyWork::Debug: break;
    }
    QuvMessageBox(QStringLiteral("正在调试中,先等待调试结束"));
}

void SetMessageBoxHook(MessageBoxHook hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}
