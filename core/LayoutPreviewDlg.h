// The layout preview window: a tool window whose whole client area is a page view. It is made
// hidden at start-up and destroyed at exit; no command shows it or loads a page into it.
#pragma once

#include <QDialog>

class QTextBrowser;

class H5DLG : public QDialog {
    Q_OBJECT
public:
    explicit H5DLG(QWidget* parent = nullptr);
    QTextBrowser* Explorer() const { return m_explorer; }

private:
    QTextBrowser* m_explorer;
};

// The program's one preview window: made (hidden) by CreateLayoutPreview, gone after
// DestroyLayoutPreview; null in between and before.
H5DLG* LayoutPreview();
void CreateLayoutPreview();
void DestroyLayoutPreview();
