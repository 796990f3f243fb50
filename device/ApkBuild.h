// The application-package build: after a compile has left rx.lua in the compile folder, confirms
// the version, checks Java, packs tap.rc, uploads the sources (no upload, no package), brings the
// packing template up to date and drives the packer into <build folder>/<project name>.apk.
// Every step writes its row and moves the status-bar progress element; nothing half-built
// replaces a good package.
#pragma once

#include "project/BuildContext.h"

#include <QString>
#include <functional>

// What the build asks of the interface; tests replace the dialogs. Empty members use the real
// ones (which run on the interface thread).
struct ApkBuildHooks {
    BuildReporter reporter;
    // The version dialog: true on OK, with the version it returned.
    std::function<bool(QString& version)> confirmVersion;
    // The packing-environment help dialog with its message and link.
    std::function<void(const QString& message, const QString& link)> showEnvironmentHelp;
    // The source upload; true when it worked, else false with why in `why`.
    std::function<bool(const BuildFolders& folders, QString& why)> uploadSources;
    // The packing template update: 1 when packing may go on.
    std::function<int()> updatePackTemplate;
};

// The output row of a failed packer step (result 1..6, any other: unknown).
QString PackFailureRow(int result);
// The output row and the help text when the signing key pair is missing and could not be made.
QString MissingSigningKeyRow(const QStringList& missing);
QString MissingSigningKeyMessage(const QStringList& missing);

// True when <build folder>/<project name>.apk was made.
bool BuildApk(const BuildFolders& folders, const ApkBuildHooks& hooks);

// Packs the project's scripts and the compile folder's files into <compile folder>/tap.rc and
// uploads it with the login token; the upload package is deleted afterwards. False, with why in
// `why` (no script, a package that could not be made, the upload's error text with its reason).
bool UploadSourcePackage(const BuildFolders& folders, const QString& token, QString& why);
