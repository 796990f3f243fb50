// The frame's command surface: the application button with its menu ("文件"), the quick-access
// buttons, the one category "安卓" with its panels of command buttons, and at the right of the tab
// row the "皮肤" style menu and the About button. Every element is a QAction carrying its command
// id; one command id may sit in several places.
#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QWidget>

class QAction;
class QMenu;
class QTabBar;
class QToolButton;
class QStackedWidget;
class QHBoxLayout;
class QGridLayout;
class QResizeEvent;

class CRibbonBar : public QWidget {
    Q_OBJECT
public:
    explicit CRibbonBar(QWidget* parent = nullptr);

    QList<QAction*> Actions(int id) const { return actions_.values(id); }
    QList<QAction*> AllActions() const { return actions_.values(); }
    QList<int> CommandIds() const;

    // "文件" (the application button's category), then the tab categories.
    QStringList CategoryNames() const;
    QStringList PanelNames() const { return panelNames_; }
    QStringList PanelCommandTexts(const QString& panel) const;

    QString ElementText(int id) const;
    void SetElementText(int id, const QString& text);
    // The button that shows the first element of a command (nullptr when it is in a menu only).
    QToolButton* ElementButton(int id) const { return buttons_.value(id); }

    QToolButton* ApplicationButton() const { return appButton_; }
    QMenu* ApplicationMenu() const { return appMenu_; }
    QMenu* RecentFilesMenu() const { return recentMenu_; }
    QTabBar* CategoryTabs() const { return tabs_; }
    // The button that stands for a panel when the ribbon is too narrow for it: its menu holds the
    // panel's commands. Hidden while the panel shows whole.
    QToolButton* CollapsedPanelButton(const QString& panel) const;
    bool PanelCollapsed(const QString& panel) const;

signals:
    void commandTriggered(int id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QIcon CommandIcon(int id);
    QAction* AddAction(int id, const QString& text, QObject* owner);
    QToolButton* AddButton(int id, const QString& text, bool large);
    QGridLayout* AddPanel(QHBoxLayout* category, const QString& name, const QList<QPair<int, QString>>& commands,
                      bool large);

    // Shows every panel whole that fits in `width`, collapsing panels from the right until the rest do.
    void FitPanels(int width);

    struct Panel {
        QString name;
        QWidget* whole = nullptr;
        QToolButton* collapsed = nullptr;
    };
    QList<Panel> panels_;
    QHBoxLayout* row_ = nullptr;
    QMultiHash<int, QAction*> actions_;
    QHash<int, QToolButton*> buttons_;
    QHash<int, QIcon> styleIcons_; // by QStyle::StandardPixmap
    QStringList panelNames_;
    QHash<QString, QStringList> panelTexts_;
    QToolButton* appButton_ = nullptr;
    QMenu* appMenu_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
};
