#pragma once
// The text of the toolkit's INI form, shared by the settings files of every
// layer: logical lines (with their "=" separator, quotes, continuation lines
// and comments), keys and values unescaped the way the toolkit's own INI
// reader does, so that a check of a file sees the values the toolkit will.
#include <QString>
#include <QStringList>

namespace unicore {
namespace ini {

// One logical line found by ReadLine.
struct Line
{
    int start = 0;      // first byte of the line
    int length = 0;     // bytes in the line
    int separator = -1; // position of the "=" separator, -1 when none
};

// Reads the next logical line of data[0, n) from `position` (moved past it);
// false when no line is left.
bool ReadLine(const char* data, int n, int& position, Line& line);

// Appends the unescaped key bytes to `result`.
void AppendUnescapedKey(const char* bytes, int size, QString& result);

// Unescapes a value: true when it is a list (an unquoted comma occurred),
// whose items are then in `list`; otherwise the text is in `text`.
bool UnescapeValue(const char* bytes, int size, QString& text, QStringList& list);

} // namespace ini
} // namespace unicore
