#pragma once

#include <QByteArray>
#include <QString>

// Windows-1252, the plant workstations' ANSI code page (label files, controller replies). Qt 6 only
// converts UTF encodings and Latin-1, which differs from it in 0x80-0x9F.
namespace korva::cp1252 {

// Characters outside the code page become '?'.
QByteArray encode(const QString& text);
// The five bytes the code page leaves undefined map to the control characters of the same value.
QString decode(const QByteArray& bytes);

} // namespace korva::cp1252
