#include "project/OutputLine.h"

#include "project/BuildContext.h"

#include <QRegularExpression>

namespace {

// Substring helpers of the row rules: a negative start or count counts as 0, a count beyond the
// end stops at the end.
QString Mid(const QString& t, qsizetype start, qsizetype count)
{
    start = std::max<qsizetype>(start, 0);
    count = std::max<qsizetype>(count, 0);
    if (start >= t.size())
        return QString();
    return t.mid(start, count);
}

QString From(const QString& t, qsizetype start)
{
    start = std::max<qsizetype>(start, 0);
    return start >= t.size() ? QString() : t.mid(start);
}

// A decimal integer: leading white space skipped, an optional sign, then digits up to the first
// non-digit; 0 when there are no digits.
int Number(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    for (; i < s.size() && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9'); ++i) {
        value = value * 10 + (s[i].unicode() - u'0');
        if (value > 2147483647LL)
            value = 2147483647LL;
    }
    return static_cast<int>(negative ? -value : value);
}

bool HasExtension(const QString& path, const char* extension)
{
    return path.endsWith(QLatin1String(extension), Qt::CaseInsensitive);
}

// "<path>.t:<line>:" starting at `from`: the path (with ".t") and the line; false when absent.
bool ScriptPathAndLine(const QString& t, qsizetype from, QString* path, int* line)
{
    static const QRegularExpression pattern(QStringLiteral("\\.t:(-?\\d+):"));
    const QRegularExpressionMatch m = pattern.match(t, std::max<qsizetype>(from, 0));
    if (!m.hasMatch())
        return false;
    *path = Mid(t, from, m.capturedStart() + 2 - from).trimmed();
    *line = Number(m.captured(1));
    return true;
}

} // namespace

OutputLineTarget RecognizeOutputLine(const QString& t, const QString& projectDir, const QString& projectName)
{
    OutputLineTarget r;
    if (t.startsWith(QStringLiteral(">错误:"))) {
        r.form = OutputLineForm::Error;
        const qsizetype a = t.indexOf(QStringLiteral("行号:"));
        const qsizetype b = t.indexOf(QStringLiteral(" 错误信息:"));
        r.line = Number(Mid(t, a + 3, b - a - 3));
        r.path = Mid(t, 4, a - 5);
    } else if (t.startsWith(QStringLiteral("行号:"))) {
        r.form = OutputLineForm::FindResult;
        const qsizetype p = t.indexOf(QLatin1Char('('));
        const qsizetype q = t.indexOf(QLatin1Char(')'));
        r.line = Number(Mid(t, p + 1, q - p - 1).trimmed());
        const QString rest = From(t, q + 4);
        qsizetype cut = rest.lastIndexOf(QStringLiteral(" -- /"));
        if (cut < 0)
            cut = rest.lastIndexOf(QStringLiteral(" -- "));
        if (cut >= 0) {
            r.selectText = rest.left(cut).trimmed();
            r.path = From(rest, cut + 4).trimmed();
        } else {
            r.selectText = rest.trimmed();
        }
    } else if (t.startsWith(QStringLiteral("程序暂停在"))) {
        r.form = OutputLineForm::Paused;
        const qsizetype a = t.indexOf(QStringLiteral("行"));
        const qsizetype b = t.indexOf(QStringLiteral("文件:"));
        r.line = Number(Mid(t, 5, a - 5));
        if (b >= 0)
            r.path = From(t, b + 3);
    } else if (t.startsWith(QStringLiteral("输出>>"))) {
        r.form = OutputLineForm::ScriptOutput;
        const qsizetype a = t.indexOf(QStringLiteral("行号:"));
        const qsizetype b = t.indexOf(QStringLiteral("文件:"));
        r.line = Number(Mid(t, a + 3, b - a - 3));
        if (b >= 0)
            r.path = From(t, b + 3);
    } else if (t.contains(QStringLiteral("LUA_ERRRUN"))) {
        r.form = OutputLineForm::RuntimeError;
        const QString lead = QStringLiteral("LUA_ERRRUN failed = ");
        const qsizetype at = t.indexOf(lead);
        const qsizetype from = at >= 0 ? at + lead.size() : t.indexOf(QLatin1Char('/'), t.indexOf(QStringLiteral("LUA_ERRRUN")));
        if (from < 0 || !ScriptPathAndLine(t, from, &r.path, &r.line))
            r.line = -1;
    } else if (const qsizetype e = t.indexOf(kLuaCompilerName + QLatin1Char(':')); e >= 0) {
        r.form = OutputLineForm::CompilerError;
        if (!ScriptPathAndLine(t, e + kLuaCompilerName.size() + 1, &r.path, &r.line))
            r.line = -1;
        r.fallbackPath = projectDir + QLatin1Char('/') + projectName + QStringLiteral(".t");
    }
    return r;
}

QString FindResultRow(int line, const QString& matchedText, const QString& path)
{
    return QStringLiteral("行号:( %1 ) -- %2 -- %3").arg(line).arg(matchedText, path);
}

QString RuntimeErrorRow(const QString& path, int line, const QString& message)
{
    return QStringLiteral("LUA_ERRRUN failed = %1:%2:%3").arg(path, QString::number(line), message);
}

OutputJump PlanOutputJump(const OutputLineTarget& target, bool androidProject,
                          const std::function<bool(const QString& path)>& exists)
{
    OutputJump j;
    const auto present = [&](const QString& path) { return !path.isEmpty() && exists && exists(path); };
    const auto go = [&](JumpEditor editor, const QString& path) {
        j.editor = editor;
        j.path = path;
        j.line = target.line;
    };
    const bool layoutKind = HasExtension(target.path, ".xml") || (androidProject && HasExtension(target.path, ".twin"));
    if (target.line == -1)
        return j;
    switch (target.form) {
    case OutputLineForm::Error:
    case OutputLineForm::Paused:
    case OutputLineForm::ScriptOutput:
        if (!present(target.path))
            break;
        if (HasExtension(target.path, ".t"))
            go(JumpEditor::Script, target.path);
        else if (layoutKind)
            go(JumpEditor::Layout, target.path);
        break;
    case OutputLineForm::FindResult:
        // A match in a layout file opens the layout editor, never a script editor over it.
        if (present(target.path) && HasExtension(target.path, ".t")) {
            go(JumpEditor::ScriptSelect, target.path);
            j.selectText = target.selectText;
        } else if (present(target.path) && layoutKind) {
            go(JumpEditor::Layout, target.path);
        }
        break;
    case OutputLineForm::RuntimeError:
        // The row's number is the script's own 1-based line (the log reader maps it back).
        if (present(target.path) && HasExtension(target.path, ".t"))
            go(JumpEditor::Script, target.path);
        break;
    case OutputLineForm::CompilerError:
        if (present(target.path)) {
            if (HasExtension(target.path, ".t"))
                go(JumpEditor::Script, target.path);
        } else if (present(target.fallbackPath) && HasExtension(target.fallbackPath, ".t")) {
            go(JumpEditor::Script, target.fallbackPath);
        }
        break;
    case OutputLineForm::None:
        break;
    }
    return j;
}
