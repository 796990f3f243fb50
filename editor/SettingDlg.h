// The options dialog (选项): five pages in a tab control. The first four take effect when the
// dialog is confirmed (written to the settings file and applied to the open editors); the fifth
// writes each change at the moment it is made. Colours are shown and stored as "%06X" of the
// colour word, blue in the high byte (BBGGRR).
#pragma once

#include "core/Settings.h"

#include <QColor>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class CColorStatic;
class CColorPictureCtrl;
class CDocManager;

// The TAB box's text as a tab width: a leading decimal number (0 without digits), 8 above 8 and 4
// when negative.
int TabWidthFromText(const QString& text);
// "%06X" of a colour word, and the conversions between colour words (red in the low byte) and colours.
QString ColorRefText(ColorRef c);
QColor ColorFromRef(ColorRef c);
ColorRef RefFromColor(const QColor& c);

// Where an installed Java is looked for, in this order: JAVA_HOME, the real location of `java` on
// PATH (its folder's parent), the system's default Java folder. Each source is a function so that
// tests hand in their own; an empty answer means the source has none.
struct JavaSources {
    std::function<QString()> javaHomeVariable;
    std::function<QString()> resolvedJavaOnPath;  // symbolic links followed; empty when not on PATH
    std::function<bool(const QString& file)> isExecutable;
    QString defaultFolder = QStringLiteral("/usr/lib/jvm/default-java");
};
JavaSources SystemJavaSources();
// The home folder of the first source whose bin/java is an executable file; empty when none.
QString FindJavaHome(const JavaSources& sources = SystemJavaSources());

// The system colour and folder choosers, replaceable by tests. An empty answer means cancelled.
using ColorChooser = std::function<std::optional<QColor>(QWidget* parent)>;
using PathChooser = std::function<QString(QWidget* parent)>;
void SetSettingsChoosers(ColorChooser color, PathChooser javaFile, PathChooser folder);
// Where the Android page's automatic search looks for Java: SystemJavaSources() unless replaced
// (an empty function gives the system's back).
void SetJavaSources(std::function<JavaSources()> sources);

class CEditorSettingPage : public QWidget {
    Q_OBJECT
public:
    explicit CEditorSettingPage(QWidget* parent = nullptr);
    void RestoreDefaults();
    QString Face() const;
    int Size() const;
    bool Bold() const;
    int TabWidth() const;
    bool ReplaceSign() const;

    QComboBox* fontList;
    QComboBox* sizeList;
    QRadioButton* bold;
    QRadioButton* regular;
    QLineEdit* tabEdit;
    QPushButton* tabUp;    // the up-down control of the TAB box: steps within 1 to 8
    QPushButton* tabDown;
    QRadioButton* replaceYes;
    QRadioButton* replaceNo;
    QPushButton* restoreButton;

private:
    QString face_; // the face confirmed while the list shows none selected
};

// One row of a colour page.
struct ColorRowSpec {
    const char* caption;
    const char* sample;
    bool asBackground;  // the preview shows the colour as its background, else as its text colour
};

// A colour page: one row per colour (caption, read-only "%06X" edit, swatch, preview) and the
// button that restores the page's defaults. Values are copies of the globals until saved.
class CColorSettingPage : public QWidget {
    Q_OBJECT
public:
    CColorSettingPage(const std::vector<ColorRowSpec>& rows, ColorRef* globals, const char* const* keys,
                      const char* const* defaults, const QString& section, bool hint, QWidget* parent = nullptr);
    bool Changed() const;
    // Writes every value as "%06X" under the page's section and stores it in its global.
    void SaveSettings();
    void RestoreDefaults();
    ColorRef Value(int row) const { return values_[static_cast<size_t>(row)]; }

    std::vector<QLineEdit*> edits;
    std::vector<CColorPictureCtrl*> swatches;
    std::vector<CColorStatic*> previews;
    QPushButton* restoreButton;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetRow(int row, ColorRef c);

    std::vector<ColorRowSpec> rows_;
    std::vector<ColorRef> values_;
    ColorRef* globals_;
    const char* const* keys_;
    const char* const* defaults_;
    QString section_;
};

CColorSettingPage* NewEditColorSettingPage(QWidget* parent = nullptr);
CColorSettingPage* NewEditorBackColorSettingPage(QWidget* parent = nullptr);

class CQDAndroidSettingPage : public QWidget {
    Q_OBJECT
public:
    explicit CQDAndroidSettingPage(QWidget* parent = nullptr);
    // Writes [APKSDK] java and sets g_strJavaPath.
    void SaveSettings();
    QString JavaPath() const { return javaPath_; }

    QLineEdit* pathEdit;
    QPushButton* manualButton;
    QPushButton* autoButton;

private:
    QString javaPath_;
};

class CEditOtherSettingPage : public QWidget {
    Q_OBJECT
public:
    explicit CEditOtherSettingPage(QWidget* parent = nullptr);

    QCheckBox* deleteLine;
    QCheckBox* autoSet;
    QLineEdit* cygwinEdit;
    QPushButton* cygwinButton;
    QLineEdit* devicesIpEdit;
};

class CQDSettingDlg : public QDialog {
    Q_OBJECT
public:
    // The open editors of `documents` take the confirmed settings; none when it is null.
    explicit CQDSettingDlg(CDocManager* documents, QWidget* parent = nullptr);
    void accept() override;

    QTabWidget* tabs;
    QPushButton* okButton;
    QPushButton* cancelButton;
    CEditorSettingPage* editorPage;
    CColorSettingPage* colorPage;
    CColorSettingPage* backColorPage;
    CQDAndroidSettingPage* androidPage;
    CEditOtherSettingPage* otherPage;

private:
    CDocManager* documents_;
};
