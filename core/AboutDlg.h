// The About dialog: program name and version, the rights line and a link to the maker's web site.
#pragma once

#include <QDialog>
#include <functional>

class CStaticEx;
class QUrl;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    CStaticEx* LinkLabel() const { return link_; }
    // Opens an address; tests replace it.
    std::function<void(const QUrl&)> openUrl;

private:
    CStaticEx* link_;
};
