#pragma once

#include <QByteArray>
#include <QString>

// The settings files are stored in Mac OS Roman, whatever system writes them.
namespace zelpho::macroman {

// Every byte has a character, so decoding never fails.
QString decode(const QByteArray& bytes);

// Characters that Mac OS Roman cannot hold are written as '?'.
QByteArray encode(const QString& text);

} // namespace zelpho::macroman
