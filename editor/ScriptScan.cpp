#include "editor/ScriptScan.h"

#include "core/Md5Checksum.h"
#include "editor/ComObjects.h"
#include "maker/ScriptAnalyzer.h"

ScriptScan ScanScriptFile(const QByteArray& fileBytes)
{
    ScriptScan scan;
    CMD5Checksum md5;
    md5.Update(fileBytes.constData(), static_cast<size_t>(fileBytes.size()));
    scan.md5 = md5.Final();
    const qsizetype bom = fileBytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    scan.symbols = AnalyzeScriptSymbols(QString::fromUtf8(fileBytes.constData() + bom, fileBytes.size() - bom));
    scan.comNames = DeclaredComNames(fileBytes);
    return scan;
}
