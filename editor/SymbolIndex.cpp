#include "editor/SymbolIndex.h"

#include "core/MessageBox.h"
#include "editor/LuaWords.h"
#include "maker/ScriptAnalyzer.h"

#include <QFileInfo>
#include <algorithm>
#include <optional>

std::vector<FileSymbols> g_vecFileSymbols;

namespace {

bool SamePathIgnoringCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The globals part: "name:line|" entries, split at the entry's last ":".
std::optional<std::vector<GlobalVarInfo>> ParseGlobals(QStringView part)
{
    std::vector<GlobalVarInfo> out;
    QString entry;
    int split = -1;
    for (const QChar c : part) {
        if (c != QLatin1Char('|')) {
            entry += c;
            if (c == QLatin1Char(':'))
                split = static_cast<int>(entry.size());
            continue;
        }
        if (entry.isEmpty())
            continue;
        if (split < 0)
            return std::nullopt;
        out.push_back({entry.left(split - 1), entry.mid(split)});
        entry.clear();
        split = -1;
    }
    return out;
}

// The functions part: "signature:line|" entries, quote and backslash aware.
std::optional<std::vector<CustomFunInfo>> ParseFunctions(QStringView part)
{
    std::vector<CustomFunInfo> out;
    QString entry;
    int split = -1;
    bool quoted = false;
    const auto finish = [&]() -> bool {
        if (entry.isEmpty())
            return true;
        if (split < 0)
            return false;
        const QString signature = entry.left(split - 1);
        const int paren = static_cast<int>(signature.indexOf(QLatin1Char('(')));
        if (paren < 0)
            return false;
        out.push_back({entry.mid(split), signature.left(paren), signature});
        entry.clear();
        split = -1;
        return true;
    };
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part[i];
        if (c == QLatin1Char('\\')) {
            entry += c;
            if (i + 1 < part.size())
                entry += part[++i];
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
            entry += c;
        } else if (c == QLatin1Char('|') && !quoted) {
            if (!finish())
                return std::nullopt;
        } else {
            entry += c;
            if (c == QLatin1Char(':') && !quoted)
                split = static_cast<int>(entry.size());
        }
    }
    return out;
}

void RemoveEntry(const QString& path)
{
    auto it = std::find_if(g_vecFileSymbols.begin(), g_vecFileSymbols.end(),
                           [&](const FileSymbols& f) { return SamePathIgnoringCase(f.path, path); });
    if (it != g_vecFileSymbols.end())
        g_vecFileSymbols.erase(it);
}

} // namespace

void ParseFileSymbols(const QString& path, const QString& text)
{
    if (text.isEmpty())
        return;
    RemoveEntry(path);
    const qsizetype separator = text.indexOf(QStringLiteral("####"));
    if (separator < 0) {
        QuvMessageBox(QStringLiteral("出现异常数据:\n") + text);
        return;
    }
    FileSymbols record;
    record.path = path;
    auto globals = ParseGlobals(QStringView(text).left(separator));
    if (!globals) {
        QuvMessageBox(QStringLiteral("全局变量数据出现异常"));
        return;
    }
    auto functions = ParseFunctions(QStringView(text).mid(separator + 4));
    if (!functions) {
        QuvMessageBox(QStringLiteral("自定义函数的数据出现异常"));
        return;
    }
    record.globals = std::move(*globals);
    record.functions = std::move(*functions);
    g_vecFileSymbols.push_back(std::move(record));
}

void RefreshFileSymbols(const QString& path)
{
    TGetFunAndGlobalvarInfo info(path);
    ParseFileSymbols(path, info.getBuff());
}

FileSymbols GetFileSymbols(const QString& path)
{
    for (const FileSymbols& f : g_vecFileSymbols)
        if (SamePathIgnoringCase(f.path, path))
            return f;
    return {};
}

int BuildSymbolCompletionList(const QString& word, QString& list)
{
    const QString w = RemoveLeadingOperators(TrimLeft(word), false);
    if (w.isEmpty())
        return 0;
    for (const FileSymbols& f : g_vecFileSymbols) {
        for (const GlobalVarInfo& g : f.globals)
            if (g.name.startsWith(w))
                AppendCompletionEntry(list, g.name, '4');
        for (const CustomFunInfo& fn : f.functions)
            if (fn.name.startsWith(w))
                AppendCompletionEntry(list, fn.name, '3');
    }
    return Utf8Length(w);
}

bool FindCustomFunction(const QString& name, QString& signature)
{
    const QString n = TrimLeft(name);
    if (n.isEmpty())
        return false;
    for (const FileSymbols& f : g_vecFileSymbols)
        for (const CustomFunInfo& fn : f.functions)
            if (fn.name == n) {
                signature = fn.signature;
                return true;
            }
    return false;
}

int FindSymbolDefinition(const QString& name, QString& path)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        return -1;
    // Base-10 digits from the start; a text without any gives 0.
    const auto lineOf = [](const QString& text) {
        int value = 0;
        for (const QChar c : text) {
            if (c.unicode() < '0' || c.unicode() > '9' || value > 99999999)
                break;
            value = value * 10 + (c.unicode() - '0');
        }
        return value;
    };
    for (const FileSymbols& f : g_vecFileSymbols) {
        const QString* line = nullptr;
        for (const GlobalVarInfo& g : f.globals)
            if (!line && g.name == n)
                line = &g.line;
        for (const CustomFunInfo& fn : f.functions)
            if (!line && fn.name == n)
                line = &fn.line;
        if (line) {
            path = f.path;
            return QFileInfo::exists(f.path) ? lineOf(*line) : -1;
        }
    }
    return -1;
}

void ClearSymbolIndex()
{
    g_vecFileSymbols.clear();
}
