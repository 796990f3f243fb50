// Test helpers for application packages: the installation's signing key pair, signing a package
// with it, and the template application package of the build.
#pragma once

#include <QString>

namespace devicetest {

// True when apktool, apksigner, aapt, java and openssl are all installed.
bool PackToolsInstalled();
// Makes this test's signing key pair where the packer looks for it (once per process).
bool MakeSigningKey();
// Signs a package in place with that key pair.
bool SignApk(const QString& path);
// The build's template application package, copied into this test's program folder
// (<program folder>/apk/rQuvApp.apk); empty when the build made none.
QString SeedTemplatePackage();

} // namespace devicetest
