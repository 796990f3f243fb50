// Test helpers for application packages: the installation's signing key pair, signing a package
// with it, and the template application package of the build.
#pragma once

#include <QString>

namespace devicetest {

// True when apktool, apksigner, aapt, java and openssl are all installed.
bool PackToolsInstalled();
// Puts the test signing key pair where the packer looks for it, over whatever a test left there.
// The pair is made once for all test processes of the build and copied.
bool MakeSigningKey();
// Signs a package in place with that key pair.
bool SignApk(const QString& path);
// A minimal package of that name for `package` (with that versionName when given), built with the
// real packaging tool and signed with the test key pair as a phone wants it (unless told not to),
// copied into the test's temporary folder; empty without the tools. The signing tool takes long to
// start, so each package is made once for all test processes and copied.
QString BuildTestApk(const QString& name, const QString& package, const QString& versionName = QString(), bool sign = true);
// The build's template application package, copied into this test's program folder
// (<program folder>/apk/rQuvApp.apk); empty when the build made none.
QString SeedTemplatePackage();
// Puts the packer's template into `workRoot` as RebuildPackTemplate leaves it for the build's
// template package: app and appbak are replaced, the package tool's other folders (its framework)
// copied where missing. Decoding takes the package tool long, so it is done once for all processes
// of this test program (again after the program or the package changed) and copied from there;
// copying again undoes what a test did to the template. False when there is nothing to decode or
// the decoding failed.
bool SeedPackTemplate(const QString& workRoot);

} // namespace devicetest
