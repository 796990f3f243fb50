#include "editor/References.h"

#include "editor/TextSearch.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>

namespace {

QStringList ListProjectFiles(const QString& projectDir, bool layouts)
{
    QStringList out;
    if (projectDir.isEmpty())
        return out;
    const QDir dir(projectDir);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString trimmed = name.trimmed();
        if (trimmed.endsWith(QStringLiteral(".t")) || trimmed.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive)
            || (layouts && trimmed.endsWith(QStringLiteral(".twin"), Qt::CaseInsensitive)))
            out.append(dir.filePath(name));
    }
    return out;
}

} // namespace

QStringList ProjectSourceFiles(const QString& projectDir)
{
    return ListProjectFiles(projectDir, false);
}

QStringList CollectProjectFiles(const QString& projectDir)
{
    return ListProjectFiles(projectDir, true);
}

bool ReadSourceText(const QString& path, QByteArray* text)
{
    if (!ReadRegularFile(path, *text))
        return false;
    if (text->startsWith("\xEF\xBB\xBF"))
        text->remove(0, 3);
    return true;
}

QList<FindResult> FindOccurrences(const QByteArray& text, const QByteArray& word, const QString& path)
{
    SearchOptions options;
    options.matchCase = true;
    options.overlapping = true;
    return FindInText(text, word, path, options, false);
}
