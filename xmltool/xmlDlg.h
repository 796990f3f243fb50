// The catalogue tool's one window: the author names a plug-in catalogue file, types a function's
// prototype, description and call example, and appends the function to the catalogue, which is
// created when it does not exist yet. Enter and Esc never close the window.
#pragma once

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
struct CatalogueInputs;
enum class ExampleIndent;

class CxmlDlg : public QDialog {
    Q_OBJECT
public:
    // Dialog and control identifiers; each control's object name is "control_<id>".
    enum : int {
        IDD = 102,
        IDC_PROTOTYPE = 1000,
        IDC_NAME = 1001,
        IDC_DESCRIPTION = 1002,
        IDC_APPEND = 1003,
        IDC_MODIFY = 1004,
        IDC_CLOSE = 1005,
        IDC_CALL_EXAMPLE = 1006,
        IDC_FOLDER = 1007,
        IDC_BROWSE = 1008,
        IDM_ABOUTBOX = 16,
    };

    class CAboutDlg;

    explicit CxmlDlg(QWidget* parent = nullptr);

    // Adds the function to the catalogue, or creates the catalogue with it.
    void OnBnClickedAppend();
    // Replaces the function's text in an existing catalogue. Its button stays hidden and disabled.
    void OnBnClickedModify();
    void OnBnClickedClose();
    // Chooses the catalogue file: its folder and its name fill the two fields.
    void OnBnClickedBrowse();
    void OnAbout();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Reads and checks the fields, then gives the catalogue's path and the writer's inputs; false
    // after the author was told what is wrong.
    bool ReadEntry(ExampleIndent indent, QString* path, CatalogueInputs* in) const;

    QLineEdit* folder_;
    QLineEdit* name_;
    QLineEdit* prototype_;
    QPlainTextEdit* description_;
    QPlainTextEdit* callExample_;
};

// The About box: program icon, name and version.
class CxmlDlg::CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// Shows a message box with the tool's own caption "xml".
void XmlMessageBox(const QString& text);
