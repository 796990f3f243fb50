#include "editor/ComObjects.h"

#include "editor/QDView.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <json/json.h>
#include <memory>
#include <sstream>

namespace {

constexpr int kMaxScanLine = 1024;
constexpr int kMaxNames = 32;

bool ReadFunctions(const Json::Value& object, std::vector<TypeFunction>& functions)
{
    const Json::Value& list = object["functions"];
    if (!list.isArray())
        return false;
    for (const Json::Value& f : list) {
        if (!f.isObject() || !f["name"].isString())
            return false;
        TypeFunction fn;
        const std::string kind = f.get("kind", "method").asString();
        fn.kind = kind == "get" ? TypeFunction::PropertyGet : kind == "put" ? TypeFunction::PropertyPut : TypeFunction::Method;
        if (!f.get("returns", 0).isInt())
            return false;
        fn.returnType = f.get("returns", 0).asInt();
        fn.names << QString::fromStdString(f["name"].asString());
        const Json::Value& params = f["params"];
        if (!params.isNull() && !params.isArray())
            return false;
        for (const Json::Value& p : params) {
            if (!p.isObject() || !p["name"].isString() || !p.get("type", 0).isInt())
                return false;
            fn.names << QString::fromStdString(p["name"].asString());
            fn.paramTypes.push_back(p.get("type", 0).asInt());
        }
        functions.push_back(std::move(fn));
    }
    return true;
}

} // namespace

JsonTypeInfoSource::JsonTypeInfoSource(QString folder, std::function<void(const QString&)> report)
    : folder_(std::move(folder)), report_(std::move(report))
{
}

void JsonTypeInfoSource::Load() const
{
    loaded_ = true;
    const QFileInfoList files = QDir(folder_).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        QByteArray bytes;
        Json::Value root;
        Json::CharReaderBuilder builder;
        std::string errors;
        bool ok = ReadRegularFile(file.filePath(), bytes);
        if (ok) {
            std::istringstream in(bytes.toStdString());
            ok = Json::parseFromStream(builder, in, &root, &errors);
        }
        QHash<QString, std::vector<TypeFunction>> found;
        if (ok) {
            Json::Value list = root.isArray() ? root : Json::Value(Json::arrayValue);
            if (root.isObject())
                list.append(root);
            ok = !list.empty();
            for (const Json::Value& object : list) {
                std::vector<TypeFunction> functions;
                if (!object.isObject() || !object["progId"].isString() || !ReadFunctions(object, functions)) {
                    ok = false;
                    break;
                }
                found.insert(QString::fromStdString(object["progId"].asString()), std::move(functions));
            }
        }
        if (!ok) {
            if (report_)
                report_(QStringLiteral("对象描述文件无法读取,已跳过: %1").arg(file.filePath()));
            continue;
        }
        for (auto it = found.begin(); it != found.end(); ++it)
            objects_.insert(it.key(), std::move(it.value()));
    }
}

bool JsonTypeInfoSource::Describe(const QString& progId, std::vector<TypeFunction>& functions) const
{
    if (!loaded_)
        Load();
    const auto it = objects_.constFind(progId);
    if (it == objects_.constEnd())
        return false;
    functions = *it;
    return true;
}

QString VarTypeName(int type)
{
    switch (type) {
    case 2: case 3: case 17: case 18: case 19: case 20: case 21: case 22: case 23: return QStringLiteral("int");
    case 4: case 5: return QStringLiteral("double");
    case 8: return QStringLiteral("string");
    case 11: return QStringLiteral("bool");
    case 12: case 24: case 26: return QStringLiteral("var");
    case 27: return QStringLiteral("array");
    default: return QStringLiteral("unknown");
    }
}

bool IsDispatchBaseMethod(const QString& name)
{
    static const QStringList base = {QStringLiteral("QueryInterface"), QStringLiteral("AddRef"), QStringLiteral("Release"),
                                     QStringLiteral("GetTypeInfoCount"), QStringLiteral("GetTypeInfo"),
                                     QStringLiteral("GetIDsOfNames"), QStringLiteral("Invoke"), QString()};
    return base.contains(name);
}

bool ExtractComProgId(const QString& line, QString& name)
{
    if (line.size() < 11)
        return false;
    if (line.indexOf(QStringLiteral("com(")) <= 0 && line.indexOf(QStringLiteral("插件(")) <= 0)
        return false;
    QString copy = line;
    copy.remove(QLatin1Char(' '));
    qsizetype call = copy.indexOf(QStringLiteral("com(\""));
    qsizetype start = call + 5;
    if (call <= 0) {
        call = copy.indexOf(QStringLiteral("插件(\""));
        if (call <= 0)
            return false;
        start = call + 4;
    }
    const QByteArray bytes = copy.toUtf8();
    if (IsInStringOrComment(bytes, static_cast<int>(copy.left(call).toUtf8().size())))
        return false;
    name.clear();
    for (qsizetype i = start; i < copy.size() && copy[i] != QLatin1Char('"'); ++i) {
        const QChar c = copy[i];
        const bool ascii = c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.'));
        if (ascii || c.unicode() >= 0xE0)
            name += c;
    }
    return !name.isEmpty();
}

bool BuildComObjectInfo(const TypeInfoSource& source, const QString& progId, ComObjectInfo& info)
{
    std::vector<TypeFunction> functions;
    if (!source.Describe(progId, functions))
        return false;
    for (const TypeFunction& f : functions) {
        const QString name = f.names.value(0);
        if (f.kind == TypeFunction::PropertyGet) {
            info.properties << name;
        } else if (f.kind == TypeFunction::Method && !IsDispatchBaseMethod(name)) {
            QStringList params;
            for (int i = 1; i < std::min<int>(static_cast<int>(f.names.size()), kMaxNames); ++i) {
                const size_t p = static_cast<size_t>(i - 1);
                params << VarTypeName(p < f.paramTypes.size() ? f.paramTypes[p] : 0) + QLatin1Char(' ') + f.names[i];
            }
            info.methods.push_back({VarTypeName(f.returnType) + QLatin1Char(' ') + name + QLatin1Char('(')
                                        + params.join(QStringLiteral(", ")) + QLatin1Char(')'),
                                    name});
        }
    }
    info.progId = progId;
    return true;
}

QStringList DeclaredComNames(const QByteArray& fileBytes)
{
    const QString text = QString::fromUtf8(fileBytes.mid(3));
    QStringList lines = text.split(QLatin1Char('\n'));
    lines.removeLast(); // the text after the last line break is not examined
    QStringList names;
    for (const QString& line : lines) {
        if (line.size() > kMaxScanLine)
            continue;
        if (!line.contains(QStringLiteral("com(")) && !line.contains(QStringLiteral("插件(")))
            continue;
        QString name;
        if (ExtractComProgId(line, name))
            names << name;
    }
    return names;
}

void ComObjectTable::ScanComObjects(const QString& path)
{
    QByteArray bytes;
    if (!ReadRegularFile(path, bytes) || bytes.size() <= 2)
        return;
    UpdateFileObjects(path, DeclaredComNames(bytes));
}

void ComObjectTable::UpdateFileObjects(const QString& path, const QStringList& names)
{
    for (auto it = objects_.begin(); it != objects_.end();) {
        if (!names.contains(it->progId)) {
            it->files.removeAll(path);
            if (it->files.isEmpty()) {
                it = objects_.erase(it);
                continue;
            }
        }
        ++it;
    }
    for (const QString& name : names) {
        auto known = std::find_if(objects_.begin(), objects_.end(), [&](const ComObjectInfo& o) { return o.progId == name; });
        if (known != objects_.end()) {
            if (!known->files.contains(path))
                known->files << path;
            continue;
        }
        ComObjectInfo info;
        if (source_ && BuildComObjectInfo(*source_, name, info) && !info.progId.isEmpty() && !info.methods.empty()) {
            info.files << path;
            objects_.push_back(std::move(info));
        }
    }
}

void ComObjectTable::ForgetFile(const QString& path)
{
    for (auto it = objects_.begin(); it != objects_.end();) {
        it->files.removeAll(path);
        it = it->files.isEmpty() ? objects_.erase(it) : it + 1;
    }
}

int ComObjectTable::BuildComCompletionList(QString& list, const QString& word) const
{
    QString w = word;
    if (const qsizetype dot = w.indexOf(QLatin1Char('.')); dot >= 0)
        w = w.mid(dot + 1);
    w = w.toLower();
    const auto add = [&](const QString& name, const QString& progId, const char* image) {
        if (!name.toLower().startsWith(w))
            return;
        if (!list.isEmpty())
            list += QLatin1Char(' ');
        list += QStringLiteral("%1<%2>").arg(name, progId) + QLatin1String(image);
    };
    for (const ComObjectInfo& o : objects_) {
        for (const ComMethodInfo& m : o.methods)
            add(m.name, o.progId, "?3");
        for (const QString& p : o.properties)
            add(p, o.progId, "?2");
    }
    return static_cast<int>(w.toUtf8().size());
}

QString ComObjectTable::FindComMethodPrototype(const QString& name) const
{
    if (name.isEmpty())
        return QString();
    for (const ComObjectInfo& o : objects_)
        for (const ComMethodInfo& m : o.methods)
            if (m.name.compare(name, Qt::CaseInsensitive) == 0)
                return m.prototype;
    return QString();
}

ComObjectTable& ComObjects()
{
    static ComObjectTable table;
    return table;
}
