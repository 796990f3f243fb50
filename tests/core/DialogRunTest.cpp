// A dialog answers only when it closed itself: its own button, Escape or the window manager's close
// (which cancel), never the program's end, which makes every event loop return with the dialog
// still up. Each case runs in the main loop, as the program runs its dialogs.
#include "QuvTest.h"
#include "core/DialogRun.h"
#include "core/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <functional>

using quvtest::MessageBoxRecorder;

namespace {

// A dialog whose own button answers `confirm` (the backup's remark dialog answers 0 for its
// button) and whose cancel (Escape, the close box) answers `cancel`.
class AnswerDialog : public QDialog {
public:
    AnswerDialog(int confirm, int cancel) : cancel_(cancel)
    {
        ok = new QPushButton(QStringLiteral("确定"), this);
        connect(ok, &QPushButton::clicked, this, [this, confirm] { done(confirm); });
    }
    void reject() override { done(cancel_); }
    QPushButton* ok;

private:
    int cancel_;
};

enum class Ending {
    OwnButton,              // a click on the dialog's confirming button
    Escape,                 // the Escape key
    WindowManagerClose,     // the close the window manager sends to the dialog's window
    ProgramEnd,             // the program's end while the dialog is up
    ButtonInTheEndsPass,    // the confirming button handled in the same pass as the end's start
    EndBegunBefore,         // the end began before the dialog was to be shown
};

const char* Name(Ending e)
{
    switch (e) {
    case Ending::OwnButton: return "own button";
    case Ending::Escape: return "Escape";
    case Ending::WindowManagerClose: return "window manager's close";
    case Ending::ProgramEnd: return "program's end";
    case Ending::ButtonInTheEndsPass: return "button in the end's pass";
    case Ending::EndBegunBefore: return "end begun before";
    }
    return "";
}

// Ends the modal dialog in front as `ending` says, once it is shown; `confirm` is its confirming button.
void End(QDialog* dialog, Ending ending, const std::function<QAbstractButton*(QDialog*)>& confirm)
{
    switch (ending) {
    case Ending::OwnButton: QTest::mouseClick(confirm(dialog), Qt::LeftButton); break;
    case Ending::Escape: QTest::keyClick(dialog, Qt::Key_Escape); break;
    case Ending::WindowManagerClose: {
        QCloseEvent close;
        QApplication::sendEvent(dialog->windowHandle(), &close);
        break;
    }
    case Ending::ProgramEnd: BeginProgramEnd(0); break;
    case Ending::ButtonInTheEndsPass:
        BeginProgramEnd(0);
        QTest::mouseClick(confirm(dialog), Qt::LeftButton);
        break;
    case Ending::EndBegunBefore: break;
    }
}

// Runs `run` from the main loop while `ending` ends the dialog it shows; returns whether a dialog
// was shown. The main loop returns once `run` has returned.
bool RunInMainLoop(const std::function<void()>& run, Ending ending, const std::function<QAbstractButton*(QDialog*)>& confirm)
{
    ResetProgramEndForTests();
    if (ending == Ending::EndBegunBefore)
        NoteProgramEnd();
    bool shown = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || !dialog->windowHandle() || !dialog->windowHandle()->isExposed())
            return;
        poll.stop();
        shown = true;
        End(dialog, ending, confirm);
    });
    poll.start();
    QTimer::singleShot(0, qApp, [&] {
        run();
        QCoreApplication::exit(0);
    });
    // Only so that a dialog nothing ends cannot hang the test.
    QTimer::singleShot(30000, qApp, [] {
        ADD_FAILURE() << "the main loop did not return";
        for (QWidget* w = QApplication::activeModalWidget(); w; w = QApplication::activeModalWidget())
            w->close();
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    ResetProgramEndForTests();
    return shown;
}

class DialogRunTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ResetProgramEndForTests();
        SetMessageBoxHook([](const QString& text, const QString& caption, unsigned type) {
            return MessageBoxRecorder::Instance().Answer(text, caption, type);
        });
    }
};

} // namespace

TEST_F(DialogRunTest, OnlyTheDialogItselfAnswers)
{
    constexpr int kUnanswered = -7;
    const struct {
        int confirm;
        int cancel;
        Ending ending;
        int answer;
    } cases[] = {
        // A dialog whose confirming button answers 0, the result exec() gives when the end returns
        // from its loop.
        {0, 2, Ending::OwnButton, 0},
        {0, 2, Ending::Escape, 2},
        {0, 2, Ending::WindowManagerClose, 2},
        {0, 2, Ending::ProgramEnd, kUnanswered},
        {0, 2, Ending::ButtonInTheEndsPass, kUnanswered},
        {0, 2, Ending::EndBegunBefore, kUnanswered},
        // The usual accept and reject.
        {QDialog::Accepted, QDialog::Rejected, Ending::OwnButton, QDialog::Accepted},
        {QDialog::Accepted, QDialog::Rejected, Ending::WindowManagerClose, QDialog::Rejected},
        {QDialog::Accepted, QDialog::Rejected, Ending::ProgramEnd, kUnanswered},
        {QDialog::Accepted, QDialog::Rejected, Ending::ButtonInTheEndsPass, kUnanswered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "confirm " << c.confirm << ", " << Name(c.ending));
        AnswerDialog dialog(c.confirm, c.cancel);
        int answer = -1;
        const bool shown = RunInMainLoop([&] { answer = RunDialog(dialog, kUnanswered); }, c.ending,
                                         [](QDialog* d) { return static_cast<AnswerDialog*>(d)->ok; });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(shown, c.ending != Ending::EndBegunBefore);
    }
}

// The message box: a question that no button answered is cancelled, whatever its buttons; the
// window manager's close gives the box's own cancel (its No where it has no Cancel).
TEST_F(DialogRunTest, AMessageBoxThatNoButtonClosedAnswersCancel)
{
    const struct {
        unsigned type;
        Ending ending;
        int answer;
    } cases[] = {
        {MB_OKCANCEL, Ending::OwnButton, IDOK},
        {MB_OKCANCEL, Ending::WindowManagerClose, IDCANCEL},
        {MB_OKCANCEL, Ending::ProgramEnd, IDCANCEL},
        {MB_OKCANCEL, Ending::ButtonInTheEndsPass, IDCANCEL},
        {MB_OKCANCEL, Ending::EndBegunBefore, IDCANCEL},
        {MB_YESNOCANCEL, Ending::OwnButton, IDYES},
        {MB_YESNOCANCEL, Ending::WindowManagerClose, IDCANCEL},
        {MB_YESNOCANCEL, Ending::ProgramEnd, IDCANCEL},
        {MB_YESNO, Ending::OwnButton, IDYES},
        {MB_YESNO, Ending::WindowManagerClose, IDNO},
        {MB_YESNO, Ending::ProgramEnd, IDCANCEL},
        {MB_OK, Ending::WindowManagerClose, IDOK},
        {MB_OK, Ending::ProgramEnd, IDOK},
    };
    SetMessageBoxHook(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << Name(c.ending));
        int answer = -1;
        const bool shown = RunInMainLoop([&] { answer = QuvMessageBox(QStringLiteral("继续吗？"), c.type); }, c.ending, [](QDialog* d) {
            auto* box = static_cast<QMessageBox*>(d);
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            return yes ? yes : box->button(QMessageBox::Ok);
        });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(shown, c.ending != Ending::EndBegunBefore);
    }
}
