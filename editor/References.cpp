#include "editor/References.h"

#include <QDir>
#include <QFile>

QStringList ProjectSourceFiles(const QString& projectDir)
{
    QStringList out;
    if (projectDir.isEmpty())
        return out;
    const QDir dir(projectDir);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString trimmed = name.trimmed();
        if (trimmed.endsWith(QStringLiteral(".t")) || trimmed.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive))
            out.append(dir.filePath(name));
    }
    return out;
}

bool ReadSourceText(const QString& path, QByteArray* text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    if (text->startsWith("\xEF\xBB\xBF"))
        text->remove(0, 3);
    return true;
}

QList<FindResult> FindOccurrences(const QByteArray& text, const QByteArray& word, const QString& path)
{
    QList<FindResult> out;
    if (word.isEmpty())
        return out;
    int line = 0;
    qsizetype counted = 0; // line feeds are counted up to here
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
        line += static_cast<int>(QByteArrayView(text).sliced(counted, at - counted).count('\n'));
        counted = at;
        out.append({path, word, line, static_cast<int>(at), static_cast<int>(at + word.size())});
    }
    return out;
}
