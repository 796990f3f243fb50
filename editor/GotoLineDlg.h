// The go-to-line dialog (dialog 347 "转到行"): asks for a line number of the active editor and
// moves its caret to the start of that line. A number that is not accepted shows why and keeps
// the dialog open.
#pragma once

#include <QDialog>
#include <QPointer>

class CEditorView;
class QLabel;
class QLineEdit;

// The line number typed in the box: a decimal integer with an optional sign and blanks around it;
// 0 when the text is anything else. Numbers beyond the 64-bit range saturate.
qint64 ParseLineNumber(const QString& text);

class CQDJumperLineDlg : public QDialog {
    Q_OBJECT
public:
    // The dialog works on the given editor view (none: every number is refused).
    explicit CQDJumperLineDlg(CEditorView* view, QWidget* parent = nullptr);

    QLabel* Label() const { return label_; }
    QLineEdit* LineEdit() const { return edit_; }

    void accept() override;

private:
    QPointer<CEditorView> view_;
    int lineCount_ = 0;
    QLabel* label_ = nullptr;
    QLineEdit* edit_ = nullptr;
};
