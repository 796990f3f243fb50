// The properties pane "属性": a grid of the properties of what the project pane selected, a
// script or plug-in file or the project itself. Three project values can be edited (the version,
// the application name and the package name); each edit is written into the project file at once.
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

class CPropertiesWnd : public QWidget {
    Q_OBJECT
public:
    explicit CPropertiesWnd(QWidget* parent = nullptr);

    void ShowFileProperties(const QString& fileName, const QString& fullPath);
    void ShowProjectProperties(const QString& projectName, const QString& projectFile);
    // Removes every property, as the pane is before anything is shown.
    void Clear();

    QTreeWidget* Grid() const { return grid_; }
    QLabel* DescriptionArea() const { return description_; }
    QToolBar* ToolBar() const { return toolBar_; }
    QAction* ToolAction(int id) const;
    // Expands every group (32925); switches between grouped and alphabetical order (32926).
    void ExpandAll();
    void SetAlphabetical(bool alphabetical);

    enum class RowMode { Greyed, ReadOnly, Editable };
    struct Row {
        QString group;
        QString name;
        QString value;
        QString description;
        RowMode mode = RowMode::ReadOnly;
        bool boolean = false;
        QString shown; // the value as the grid last held it
    };

private:
    void Build();
    void OnItemChanged(QTreeWidgetItem* item, int column);
    void OnCurrentItemChanged(QTreeWidgetItem* item);
    // Stores an edit; false when it was refused or could not be written.
    bool OnPropertyChanged(const Row& row, const QString& value);
    QTreeWidgetItem* AddRow(QTreeWidgetItem* parent, int index);

    QComboBox* combo_;
    QToolBar* toolBar_;
    QTreeWidget* grid_;
    QLabel* description_;
    std::vector<Row> rows_;
    bool alphabetical_ = false;
    bool building_ = false;
};
