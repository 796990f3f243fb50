// The new-file dialog "新建文件" and the new-project dialog "创建项目".
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;

// Creates an empty script "<name>.t" in a folder of the project and opens it in a script editor.
class CDiaNewFile : public QDialog {
    Q_OBJECT
public:
    // openScript opens a file in a script editor; true when it opened.
    CDiaNewFile(const QString& folder, std::function<bool(const QString& path)> openScript, QWidget* parent = nullptr);

    QString m_strFileName;
    QString m_strFolder;
    QString CreatedPath() const { return created_; }

    void accept() override;

private:
    QLineEdit* nameEdit_;
    std::function<bool(const QString&)> openScript_;
    QString created_;
};

// Creates a project from scratch or from a template of the program folder.
class CDiaNewProj : public QDialog {
    Q_OBJECT
public:
    struct Hooks {
        std::function<bool()> saveAllDocuments;     // false when an editor could not be saved
        std::function<void()> closeDocuments;       // the documents a project switch closes
        std::function<QString()> chooseFolder;      // empty: cancelled
    };
    CDiaNewProj(Hooks hooks, QWidget* parent = nullptr);

    // The project file written by the last successful OK.
    QString ProjectFile() const { return projectFile_; }
    void accept() override;

    QStringList m_arrTemplates;
    QString m_strProjectName = QStringLiteral("<输入名称>");
    QString m_strLocation = QStringLiteral("<选择项目路径>");
    int m_nLanguage = 1;
    bool m_bAndroidTypeChosen = false;

private:
    void OnTypeChosen();
    void OnTemplateChosen(int index);
    void OnBrowse();
    void ReadControls();
    void ShowMembers();
    void FillTemplateCombo();
    QString TemplateRoot() const;

    Hooks hooks_;
    QListWidget* typeList_;
    QRadioButton* chinese_;
    QRadioButton* english_;
    QButtonGroup* language_;
    QLineEdit* nameEdit_;
    QLineEdit* locationEdit_;
    QComboBox* templates_;
    QLabel* packageNote_;
    QLabel* packageLabel_;
    QLineEdit* packageEdit_;
    QString projectFile_;
};
