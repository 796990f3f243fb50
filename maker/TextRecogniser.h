// Text recognition on a screen picture with a character dictionary, shared by the recogniser
// module, the dictionary maker and the simulated phone.
//  - The region "x1,y1,x2,y2" (exactly four comma-separated parts, each read as a leading decimal
//    number) is clamped to the screen; x2 and y2 are exclusive.
//  - The region is binarised with the colour description and split into shapes (as multiple
//    extraction does); shapes whose rows overlap form a line, lines are read top to bottom and
//    each line left to right.
//  - An entry matches a shape or a run of adjacent shapes of a line. The score is 1.0 for an equal
//    glyph (matrix, count and height), otherwise the share of equal dots of the two matrices laid
//    over each other from their top-left corners (below 1.0). At each position the best score at
//    or above the similarity wins, the earlier entry of the file on a tie; a shape nothing matches
//    is passed over. An entry whose ink (the N of its count "0.0.N") and the shape's are not within
//    the similarity of each other (the smaller at least that share of the larger) never matches,
//    however many blank dots agree.
//  - A dictionary larger than kMaxDictionaryFileBytes is refused.
//  - Recognition gives the lines' texts joined by CR LF; finding gives "x,y" of the first match's
//    top-left corner on the screen, or "-1,-1". Errors give a text starting with "错误:".
#pragma once

#include "maker/DictionaryFile.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

struct RegionValues {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
// The four numbers of a region text; nothing unless it has exactly three commas.
std::optional<RegionValues> ParseRegionText(const QString& text);

// The similarity texts the tests accept: "1.0", "1", "0.9" ... "0.5".
std::optional<double> ParseSimilarity(const QString& text);

// What a recognition did: glyph-to-entry comparisons and the dots they visited.
struct RecognitionWork {
    qint64 comparisons = 0;
    qint64 dotsCompared = 0;
};

QString RecogniseText(const QImage& screen, const QByteArray& dictionary, const QString& region,
                      const QString& colour, double similarity, RecognitionWork* work = nullptr);
QString FindTextOnScreen(const QImage& screen, const QByteArray& dictionary, const QString& region,
                         const QString& text, const QString& colour, double similarity);

// The answers of recognition for a dictionary file it cannot take: the error text for a read that
// failed (ReadDictionaryBytes), and the one for a dictionary without a usable entry (an empty file).
// The PC module gives them, and the phone's path gives the same for what it refuses before sending.
QString DictionaryReadError(DictBytes failure);
QString NoUsableEntryError();

// At most maxUnits UTF-16 units, never ending inside a surrogate pair.
QString CutAtCharacterBoundary(const QString& text, qsizetype maxUnits);
