// The layout editor's vocabulary: the control catalogue control.xml (controls, their attributes
// with defaults, and the allowed values of some attributes), and the builders that turn it into
// completion lists, element skeletons and tag classifications.
//
// Read and replaced on the interface thread only: a load fills a new CControlMng, which
// LoadControlXml swaps into g_controlMng.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

struct ControlInfo {
    QString name;             // the layout tag, e.g. "按钮"
    QStringList attrNames;    // every attribute of the control
    QStringList attrDefaults; // name="default" for each attribute with a non-empty default
};

struct ControlAttrValues {
    QString name;       // attribute name
    QStringList values; // the values offered for it
};

class CControlMng {
public:
    // Replaces both lists with the catalogue's content. Shows "未能定位到APIXML文件!" and returns
    // false when the file cannot be read or is not well formed.
    bool Load(const QString& path);
    void Clear();

    // Layout completion. `context` is empty, a container tag with ">" ("TAB页>", "分组标签>",
    // "布局>"), or the tag of the element being typed. Returns 0 or the word's UTF-8 length.
    int BuildXmlCompletionList(QString& list, QString word, const QString& context) const;
    // The values allowed for an attribute, with "?2"; the name's UTF-8 length when any was listed.
    int BuildAttrValueCompletionList(QString& list, const QString& attributeName) const;
    // A control name becomes its element skeleton; an attribute name becomes name="" with the
    // caret between the quotes. `caret` is a UTF-8 offset from the start of the new text.
    bool ExpandLayoutSnippet(QString& text, int indentColumns, int tabWidth, int& caret) const;
    // 1 for a container tag, 2 for a catalogue control, 0 otherwise; `tag` receives the tag
    // (with ">" when withGt).
    int ClassifyLayoutTag(const QString& text, bool withGt, QString& tag) const;

    std::vector<ControlInfo> controls;
    std::vector<ControlAttrValues> attrValues;
};

extern CControlMng g_controlMng;

// Loads the catalogue into a new model and swaps it into g_controlMng on the interface thread.
// On failure the message is shown, g_controlMng keeps its content and the result is false.
bool LoadControlXml(const QString& path);

// The same operations on g_controlMng; ExpandLayoutSnippet takes the editor's tab width from the settings.
int BuildXmlCompletionList(QString& list, const QString& word, const QString& context);
int BuildAttrValueCompletionList(QString& list, const QString& attributeName);
bool ExpandLayoutSnippet(QString& text, int indentColumns, int& caret);
int ClassifyLayoutTag(const QString& text, bool withGt, QString& tag);
