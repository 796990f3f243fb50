// How GoogleTest prints the toolkit's values in a failure: texts as UTF-8 text in quotes (a list of
// texts then prints as { "…", "…" }), bytes as escaped text, points, sizes, rectangles and colours
// by their numbers. Without these a QString prints as its raw storage ("2-byte object <2F-00>"),
// which says nothing of the text that came.
// Every translation unit of a test program sees these declarations (tests/support/CMakeLists.txt
// includes this header first in each), so that all of them print a value alike.
#pragma once

#include <QtGlobal>
#include <iosfwd>

QT_BEGIN_NAMESPACE
class QByteArray;
class QColor;
class QPoint;
class QRect;
class QSize;
class QString;
class QUrl;

// Found by argument-dependent lookup, so they live in the toolkit's namespace.
void PrintTo(const QString& text, std::ostream* os);
void PrintTo(const QByteArray& bytes, std::ostream* os);
void PrintTo(const QUrl& url, std::ostream* os);
void PrintTo(const QPoint& point, std::ostream* os);
void PrintTo(const QSize& size, std::ostream* os);
void PrintTo(const QRect& rect, std::ostream* os);
void PrintTo(const QColor& colour, std::ostream* os);
QT_END_NAMESPACE
