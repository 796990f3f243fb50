// Set-up that is expensive to make (a decoded package, a key pair) is made once for all test
// processes of this build and kept between runs; each test copies what it needs from there.
#pragma once

#include <QString>
#include <functional>

namespace quvtest {

// The folder <cache>/<family>@<version>, filled by `make` under a lock that the other processes
// wait for; made aside and renamed into place when whole, so a failed or killed making leaves no
// entry. Entries of the family with another version are removed when a new one is made. Empty
// when `make` failed (the next process tries again). The cache is QUV_TEST_CACHE_DIR, else the
// build's tests/cache folder.
QString MadeOnce(const QString& family, const QString& version, const std::function<bool(const QString& folder)>& make);

} // namespace quvtest
