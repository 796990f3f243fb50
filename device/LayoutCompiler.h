// Compiles the layout file main.twin (Chinese or English vocabulary) into ui.twin (English only)
// by plain, ordered text replacement; the XML is neither parsed nor checked.
#pragma once

#include <QString>
#include <utility>
#include <vector>

// The 48 replacements in the order they are applied. Where one Chinese text contains another,
// the longer one comes first ("输入类型=" before "类型=", "文本位置=" before "位置=",
// "\"水平居中\"" and "\"垂直居中\"" before "\"居中\"").
const std::vector<std::pair<QString, QString>>& LayoutKeywordMap();

// Applies every replacement of LayoutKeywordMap to the text, in order.
QString TranslateLayoutText(QString text);

// Reads <sourceDir>/main.twin (UTF-8, a leading byte-order mark skipped, cut at the first zero
// byte), translates it and writes <compileDir>/ui.twin as EF BB BF + UTF-8. False when main.twin
// is missing or unreadable, or ui.twin cannot be written; then no ui.twin is left behind and
// *error (may be null) names the file and why.
bool CompileUiLayout(const QString& sourceDir, const QString& compileDir, QString* error = nullptr);
