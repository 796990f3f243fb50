// Profile (INI) files in UTF-16LE with a byte-order mark, with the rules of the desktop profile functions:
//  - "[section]" lines open sections; "key=value" lines follow. Section and key names match without
//    regard to case; names and values are trimmed of spaces and tabs; the first match wins.
//  - ReadProfileString returns the value cut to bufferChars - 1 characters, or `def` when the file,
//    section or key is missing (a missing or unreadable file reads as empty).
//  - WriteProfileString replaces the key's line in place, adds a missing key after the last entry of its
//    section and a missing section at the end of the file. The file is always written back as UTF-16LE
//    with BOM and CR LF line ends, through a temporary file and a rename, so readers see the old or the
//    new file, never a half-written one. Writers in one process are serialised. The result is the
//    writer's (WriteResult.h): where a write into the file itself was cut short it names the copy
//    that holds the new content whole. A file that cannot be read is not written (the read's error).
//    Names or values that would break the file (line breaks, "=" in a key, "]" in a section, empty
//    names) are refused with EINVAL and the file is left as it was.
//  - Files without a BOM are read as UTF-8 when valid, else as the system code page (GBK).
//  - CreateEmptyProfile creates the file holding only FF FE when it does not exist; an existing file is
//    never touched.
#pragma once

#include "platform/WriteResult.h"

#include <QString>

QString ReadProfileString(const QString& file, const QString& section, const QString& key,
                          const QString& def = QString(), int bufferChars = 1024);
WriteResult WriteProfileString(const QString& file, const QString& section, const QString& key, const QString& value);
bool CreateEmptyProfile(const QString& file);
