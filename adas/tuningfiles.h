#pragma once

#include <QString>
#include <QStringList>

// Reading the small tuning files on the card (SetADAS.txt, SetMotion.txt and
// the two region files). The loaders themselves are members of CSettingInfo.
namespace tuning {

// The first `count` lines of the file (fewer when it is shorter), without
// their line ends; false when it cannot be opened. Only the file's first
// few kilobytes are looked at.
bool readLines(const QString& systemPath, int count, QStringList* lines);
// Line `index`, empty past the end.
QString line(const QStringList& lines, int index);
// A decimal integer with surrounding white space; anything else is 0.
int toInt(const QString& text);
// A decimal number with an optional fraction after a point; anything else
// (exponents, "inf", "nan" and numbers beyond a float's range included) is 0.
float toFloat(const QString& text);

} // namespace tuning
