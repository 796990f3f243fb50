// The `xml` program: the catalogue tool's dialog, and nothing else. It ends when the dialog ends.
#include "xmltool/xmlDlg.h"

#include <QApplication>

class CxmlApp : public QApplication {
public:
    using QApplication::QApplication;

    // Runs the dialog as the main window; false: there is nothing left to run after it.
    bool InitInstance()
    {
        setApplicationName(QStringLiteral("xml"));
        setOrganizationName(QStringLiteral("应用程序向导生成的本地应用程序"));  // nothing is stored under it
        CxmlDlg dlg;
        dlg.exec();
        return false;
    }
};

int main(int argc, char** argv)
{
    CxmlApp app(argc, argv);
    app.InitInstance();
    return 0;
}
