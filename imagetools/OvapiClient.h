// Calls of the recogniser module: Ovapi.so is loaded from the program folder by its full path for
// each call, lent the screen of CurrentScreenSource(), called with a zeroed result buffer and
// unloaded. Nothing when the module does not load or lacks a call.
#pragma once

#include <QString>
#include <optional>

std::optional<QString> OvapiOcr(const QString& region, const QString& dictPath, const QString& colour, double similarity);
std::optional<QString> OvapiFindText(const QString& region, const QString& dictPath, const QString& text,
                                     const QString& colour, double similarity);
// The module's path.
QString OvapiPath();
