#pragma once
// Text functions that turn directory data into display text: entity
// escaping, the address line of a branch, the data file's own markup and the
// dialable form of a phone number.
#include "database/tbl_address.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

// Replaces every occurrence of pattern; text that a replacement inserts is
// never searched again. An empty pattern leaves the text as it is.
void ReplaceAll(std::u16string& text, const std::u16string& pattern, const std::u16string& replacement);

namespace Directory {

// "&" "&amp;", ">" "&gt;", "<" "&lt;", '"' "&quot;", line feed "<br>", carriage
// return removed.
std::u16string EscapeEntities(const std::u16string& text);
// The inverse, in one pass: "<br>" becomes a line feed, "&gt;", "&lt;",
// "&quot;", "&amp;" their characters and "&nbsp;" a space. What an entity
// turns into is never read again ("&amp;nbsp;" gives "&nbsp;").
std::u16string UnescapeEntities(const std::u16string& text);

// One address entry as tagged text: the escaped street, ",&nbsp;" and the
// escaped building, whichever are present.
std::u16string FormatAddressEntry(const TarnData::tbl_address_elem::address_entry& entry);
// The entries joined by separator; the first one is prefixed by its
// settlement when that differs from its street, and then the later ones are
// joined by the alternative separator (the separator when null). A null
// separator formats only the first entry unless the prefix switched to a
// non-null alternative.
std::u16string FormatAddressList(const TarnData::tbl_address_elem::address_list& entries, const char16_t* separator,
                                 const char16_t* alternative);
// The settlement of an entry: the city of its street when that is not the
// file's own city and differs from the street name (the street query fills
// it so).
std::u16string EntrySettlement(const TarnData::tbl_address_elem::address_entry& entry);

// The data file's text markup as plain text, read as tokens in one pass:
// "\\" and "\/" are a backslash and a slash, "\n" a line break (CR LF), "\_"
// a space, "\i" "\p" "\u" open a styled run that "/i" "/p" "/u" close. A
// closing code only counts while its run is open, so a slash inside a word
// or an address ("12/index", "5/u") stays as it is; a backslash before any
// other character is kept.
std::u16string MarkupToPlainText(const std::u16string& text);
// Tagged address text as plain text, in one pass: "<i>", "<b>", "<u>" and
// their closing tags are dropped, "<br>" becomes CR LF, the entities of
// EscapeEntities and "&nbsp;" become their characters; everything else
// (slashes, backslashes, a lone "<" or "&") stays.
std::u16string TaggedTextToPlainText(const std::u16string& text);

// The number as it is dialled: spaces, brackets and hyphens removed, then
// the city's dialling rules applied (the first rule whose prefix begins the
// number; only a result of digits with an optional leading "+" is taken).
QString MakeDialablePhone(const QString& phone);
QString MakeDialablePhone(const QString& phone, const std::vector<std::pair<std::u16string, std::u16string>>& rules);

} // namespace Directory
