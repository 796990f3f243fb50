// The two small dialogs of the application-package build: the version confirmation and the
// packing-environment help with its link.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

// "请确认APK版本号": the version edit box, filled with the project's version; OK takes the text
// as it stands (an empty version too).
class ConfirmVer : public QDialog {
    Q_OBJECT
public:
    explicit ConfirmVer(const QString& version, QWidget* parent = nullptr);
    QString Version() const { return version_; }
    QLineEdit* VersionEdit() const { return edit_; }

private:
    QLineEdit* edit_;
    QString version_;
};

// "QUV提示": a message and a link; a click on the link opens it and closes the dialog with OK.
class CMyApkEnviDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMyApkEnviDlg(QWidget* parent = nullptr);
    void SetLinkUrl(const QString& address);
    void SetMessage(const QString& text);
    QString LinkUrl() const { return link_; }
    QString Message() const { return message_; }
    static QString DefaultMessage();
    static QString HelpPage(const QString& path); // an address on the maker's file host

private:
    QString link_;
    QString message_;
    QLabel* text_;
    QLabel* linkLabel_;
};
