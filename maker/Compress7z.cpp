#include "maker/Compress7z.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <archive.h>
#include <archive_entry.h>
#include <cstring>
#include <memory>

namespace {

struct ArchiveWriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

la_ssize_t WriteToFile(archive*, void* client, const void* buffer, size_t length)
{
    auto* out = static_cast<AtomicFile*>(client);
    if (out->Write(QByteArrayView(static_cast<const char*>(buffer), static_cast<qsizetype>(length))).failed())
        return -1;
    return static_cast<la_ssize_t>(length);
}

bool Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString ArchiveError(archive* a)
{
    const char* s = archive_error_string(a);
    return s ? QString::fromUtf8(s) : QStringLiteral("unknown archive error");
}

} // namespace

bool Pack7z(const QString& archivePath, const QStringList& files, QString* error)
{
    if (archivePath.isEmpty())
        return Fail(error, QStringLiteral("no archive path"));

    QSet<QString> names;
    for (const QString& f : files) {
        const QString name = QFileInfo(f).fileName();
        if (name.isEmpty())
            return Fail(error, QStringLiteral("not a file: %1").arg(f));
        if (names.contains(name))
            return Fail(error, QStringLiteral("two files named %1").arg(name));
        names.insert(name);
    }

    AtomicFile out(archivePath);
    if (const WriteResult opened = out.Open(); opened.failed())
        return Fail(error, QStringLiteral("cannot create %1: %2").arg(archivePath, opened.Reason()));

    std::unique_ptr<archive, ArchiveWriterDeleter> a(archive_write_new());
    if (!a || archive_write_set_format_7zip(a.get()) != ARCHIVE_OK)
        return Fail(error, QStringLiteral("7z format not available"));
    if (archive_write_open2(a.get(), &out, nullptr, WriteToFile, nullptr, nullptr) != ARCHIVE_OK)
        return Fail(error, ArchiveError(a.get()));

    for (const QString& path : files) {
        QFile in(path);
        const QFileInfo info(path);
        if (!info.isFile() || !in.open(QIODevice::ReadOnly))
            return Fail(error, QStringLiteral("cannot read %1").arg(path));
        const QByteArray data = in.readAll();
        if (in.error() != QFileDevice::NoError)
            return Fail(error, QStringLiteral("cannot read %1: %2").arg(path, in.errorString()));

        std::unique_ptr<archive_entry, EntryDeleter> e(archive_entry_new());
        archive_entry_set_pathname_utf8(e.get(), info.fileName().toUtf8().constData());
        archive_entry_set_filetype(e.get(), AE_IFREG);
        // Keep the owner's read/write/execute bits as they are on disk.
        const auto p = info.permissions();
        unsigned mode = 0;
        if (p & QFileDevice::ReadOwner) mode |= 0400;
        if (p & QFileDevice::WriteOwner) mode |= 0200;
        if (p & QFileDevice::ExeOwner) mode |= 0100;
        if (p & QFileDevice::ReadGroup) mode |= 0040;
        if (p & QFileDevice::WriteGroup) mode |= 0020;
        if (p & QFileDevice::ExeGroup) mode |= 0010;
        if (p & QFileDevice::ReadOther) mode |= 0004;
        if (p & QFileDevice::WriteOther) mode |= 0002;
        if (p & QFileDevice::ExeOther) mode |= 0001;
        archive_entry_set_perm(e.get(), mode);
        archive_entry_set_size(e.get(), data.size());
        archive_entry_set_mtime(e.get(), info.lastModified().toSecsSinceEpoch(), 0);
        if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK)
            return Fail(error, ArchiveError(a.get()));
        if (!data.isEmpty()
            && archive_write_data(a.get(), data.constData(), static_cast<size_t>(data.size())) != data.size())
            return Fail(error, ArchiveError(a.get()));
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return Fail(error, ArchiveError(a.get()));
    // A write into the archive itself cut short names the copy that holds the whole archive.
    if (const WriteResult committed = out.Commit(); committed.failed())
        return Fail(error, QStringLiteral("cannot write %1: %2").arg(archivePath, committed.Reason()));
    return true;
}

bool ParseCompress7zArgument(const QString& argument, QString* archivePath, QStringList* files)
{
    const QStringList parts = argument.split(QLatin1Char('*'));
    if (parts.size() < 2 || parts.front() != QLatin1String("u") || parts.at(1).isEmpty())
        return false;
    if (archivePath)
        *archivePath = parts.at(1);
    if (files) {
        files->clear();
        for (qsizetype i = 2; i < parts.size(); ++i) {
            if (!parts.at(i).isEmpty())
                files->append(parts.at(i));
        }
    }
    return true;
}

bool Compress7z(const QString& argument, QString* error)
{
    QString archivePath;
    QStringList files;
    if (!ParseCompress7zArgument(argument, &archivePath, &files))
        return Fail(error, QStringLiteral("bad packing command: %1").arg(argument));
    return Pack7z(archivePath, files, error);
}
