// The function-description pane "功能描述": the help of one catalogue function as a small page
// of three rows (prototype, description with its parameter table, coloured example code) and a
// button that copies the example.
#pragma once

#include <QString>
#include <QWidget>

class QPushButton;
class QTextBrowser;

// The four parts of the page, each as the markup of its slot. Catalogue texts are escaped before
// they are coloured, so a text never adds markup of its own.
struct FunctionHelpHtml {
    QString function;
    QString description;
    QString parameters;
    QString example;
};
FunctionHelpHtml RenderFunctionHelp(const QString& prototype, const QString& description, const QString& code);

class CQDFunDecWnd : public QWidget {
    Q_OBJECT
public:
    explicit CQDFunDecWnd(QWidget* parent = nullptr);

    // The namespace and function names are not shown.
    void ShowFunctionHelp(const QString& namespaceName, const QString& functionName, const QString& prototype,
                          const QString& description, const QString& code);
    QTextBrowser* Page() const { return page_; }
    QPushButton* CopyButton() const { return copy_; }
    // The page as last filled.
    QString PageHtml() const { return html_; }

private:
    void CopyExample();

    QTextBrowser* page_;
    QPushButton* copy_;
    QString html_;
    QString code_;
};
