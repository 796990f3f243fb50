// Object hints: scripts create automation objects with com("ProgID") and declare plug-ins with
// 插件("name"). After a script is saved its declarations are scanned, and each declared object's
// methods and readable properties come from a type-information source; the editor offers them as
// a member list after a dot and shows a method's prototype as a call tip.
//
// The source answers from description files in the program folder's "typeinfo" folder, read once
// into a map: a ProgID written in a script is only ever a key of that map, never a path, and
// nothing a script names is started or loaded. The table belongs to the interface thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// One function of an object's type description.
struct TypeFunction {
    enum Kind { Method, PropertyGet, PropertyPut };
    Kind kind = Method;
    int returnType = 0;           // variant type code
    QStringList names;            // the function's name, then its parameters' names
    std::vector<int> paramTypes;  // variant type codes, one per parameter
};

class TypeInfoSource {
public:
    virtual ~TypeInfoSource() = default;
    // The functions of a ProgID's type description; false when the ProgID is unknown.
    virtual bool Describe(const QString& progId, std::vector<TypeFunction>& functions) const = 0;
};

// Description files "<folder>/*.json": one object, or an array of objects, each
// {"progId": text, "functions": [{"name", "kind": "method"|"get"|"put", "returns": code,
// "params": [{"name", "type": code}]}]}. A file that cannot be read or does not have this form is
// skipped and named once through `report`. The files are read at the first question.
class JsonTypeInfoSource : public TypeInfoSource {
public:
    explicit JsonTypeInfoSource(QString folder, std::function<void(const QString&)> report = {});
    bool Describe(const QString& progId, std::vector<TypeFunction>& functions) const override;

private:
    void Load() const;

    QString folder_;
    std::function<void(const QString&)> report_;
    mutable bool loaded_ = false;
    mutable QHash<QString, std::vector<TypeFunction>> objects_;
};

struct ComMethodInfo {
    QString prototype;
    QString name;
};

struct ComObjectInfo {
    QString progId;
    std::vector<ComMethodInfo> methods;
    QStringList files;
    QStringList properties;
};

QString VarTypeName(int type);
bool IsDispatchBaseMethod(const QString& name);
// The object name declared on one line.
bool ExtractComProgId(const QString& line, QString& name);
// The object names a script file declares, from the file's bytes (the first three, the byte-order
// mark, are skipped; the text after the last line break is not examined). Any thread.
QStringList DeclaredComNames(const QByteArray& fileBytes);
bool BuildComObjectInfo(const TypeInfoSource& source, const QString& progId, ComObjectInfo& info);

class ComObjectTable {
public:
    void SetSource(std::shared_ptr<const TypeInfoSource> source) { source_ = std::move(source); }
    // Scans one saved script and updates the table.
    void ScanComObjects(const QString& path);
    // The same with the names the file declares, worked out beforehand (DeclaredComNames).
    void UpdateFileObjects(const QString& path, const QStringList& names);
    // A deleted file: it leaves every object's files; objects left without files go.
    void ForgetFile(const QString& path);
    void Clear() { objects_.clear(); }
    const std::vector<ComObjectInfo>& Objects() const { return objects_; }

    // Appends the members whose names begin with the word (the text after its first "."),
    // without regard to case; returns the UTF-8 length of that text.
    int BuildComCompletionList(QString& list, const QString& word) const;
    // The prototype of the first method of that name (case ignored); empty when none.
    QString FindComMethodPrototype(const QString& name) const;

private:
    std::shared_ptr<const TypeInfoSource> source_;
    std::vector<ComObjectInfo> objects_;
};

// The program's table.
ComObjectTable& ComObjects();
