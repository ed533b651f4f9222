/*
 * Converts directory strings between plain text, tagged text with entities, and the data file's
 * own backslash markup, and reduces phone numbers to what is dialled. Address lines are built as
 * tagged text: each field is escaped before literal markup is joined to it. The decoders walk
 * their input once and append to a separate output, so a decoded character is never taken for the
 * start of another token. Nothing here keeps state between calls; only the one-argument
 * MakeDialablePhone looks outside its arguments, for the dialling rules of the data file.
 */
#include "directory/objects/TextFormatting.h"

#include "System/ComponentBase.h"
#include "core/IDataFile.h"
#include "database/part_directory.h"
#include "database/phone_number.h"
#include "database/tarn_data_file.h"

void ReplaceAll(std::u16string& text, const std::u16string& pattern, const std::u16string& replacement)
{
    if (pattern.empty())
        return;
    std::u16string::size_type pos = 0;
    while ((pos = text.find(pattern, pos)) != std::u16string::npos) {
        text.replace(pos, pattern.size(), replacement);
        // Stepping over the inserted text is what ends the loop when the replacement contains the
        // pattern, as when "&" becomes "&amp;".
        pos += replacement.size();
    }
}

namespace Directory {

namespace {

// The comparison is cut off at the end of the text, so a remainder shorter than the token is
// simply unequal. pos must not lie beyond the end, or compare throws; the decoders pass an index
// inside the text.
bool StartsAt(const std::u16string& text, std::size_t pos, const char16_t* token)
{
    const std::u16string::size_type n = std::char_traits<char16_t>::length(token);
    return text.compare(pos, n, token) == 0;
}

struct Token {
    const char16_t* text;
    const char16_t* replacement;
};

// Tries each token at pos; on a match appends its replacement and answers
// the length consumed, else 0.
std::size_t MatchToken(const std::u16string& text, std::size_t pos, const Token* tokens, std::size_t count,
                       std::u16string& out)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (StartsAt(text, pos, tokens[i].text)) {
            // An empty replacement still reports the token's length, so a dropped tag counts as
            // consumed and is not mistaken for "no match".
            out += tokens[i].replacement;
            return std::char_traits<char16_t>::length(tokens[i].text);
        }
    }
    return 0;
}

// Shared by both entity decoders, so they agree on what an entity means. An entity newly written
// by EscapeEntities must be added here too, or it will not be turned back.
const Token kEntities[] = {
    {u"&amp;", u"&"}, {u"&gt;", u">"}, {u"&lt;", u"<"}, {u"&quot;", u"\""}, {u"&nbsp;", u" "},
};

} // namespace

std::u16string EscapeEntities(const std::u16string& text)
{
    std::u16string out = text;
    // The ampersand must go first: escaped later, it would also hit the entities just written, and
    // "<" would end as "&amp;lt;".
    ReplaceAll(out, u"&", u"&amp;");
    ReplaceAll(out, u">", u"&gt;");
    ReplaceAll(out, u"<", u"&lt;");
    ReplaceAll(out, u"\"", u"&quot;");
    // Line breaks become tags only after the angle brackets are escaped, otherwise the brackets of
    // the tag itself would be escaped.
    ReplaceAll(out, u"\n", u"<br>");
    ReplaceAll(out, u"\r", u"");
    return out;
}

std::u16string UnescapeEntities(const std::u16string& text)
{
    static const Token tokens[] = {{u"<br>", u"\n"}};
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t used = 0;
        if (text[i] == u'&')
            used = MatchToken(text, i, kEntities, sizeof kEntities / sizeof kEntities[0], out);
        else if (text[i] == u'<')
            used = MatchToken(text, i, tokens, 1, out);
        if (used == 0) {
            out += text[i];
            used = 1;
        }
        i += used;
    }
    return out;
}

std::u16string EntrySettlement(const TarnData::tbl_address_elem::address_entry& entry)
{
    return entry.street.city_name;
}

std::u16string FormatAddressEntry(const TarnData::tbl_address_elem::address_entry& entry)
{
    std::u16string result;
    const std::u16string& street = entry.street.street_name_text;
    if (!street.empty()) {
        result = EscapeEntities(street);
        // The joint is already markup and goes in unescaped, and only when a street and a building
        // stand on both sides of it.
        if (!entry.building.empty())
            result += u",&nbsp;";
    }
    if (!entry.building.empty())
        result += EscapeEntities(entry.building);
    return result;
}

std::u16string FormatAddressList(const TarnData::tbl_address_elem::address_list& entries, const char16_t* separator,
                                 const char16_t* alternative)
{
    std::u16string result;
    if (!alternative)
        alternative = separator;
    const char16_t* current = separator;
    bool first = true;
    for (const auto& entry : entries) {
        const std::u16string part = FormatAddressEntry(entry);
        // An empty result takes no separator, so a first entry without any text leaves no leading
        // one.
        if (!first && !result.empty() && current)
            result += current;
        if (first) {
            const std::u16string settlement = EntrySettlement(entry);
            // Only the first entry can bring a settlement. With separator "; " and no alternative,
            // settlement X, street A and building 1, then street B and building 2, give "X,
            // A,&nbsp;1; B,&nbsp;2".
            if (!settlement.empty() && settlement != entry.street.street_name_text) {
                result = EscapeEntities(settlement);
                current = alternative;
                if (!part.empty())
                    result += u", ";
            }
        }
        result += part;
        first = false;
        // Tested after the entry is written, and after the prefix may have changed current, so a
        // null joint still yields the first entry.
        if (!current)
            break;
    }
    return result;
}

std::u16string MarkupToPlainText(const std::u16string& text)
{
    std::u16string out;
    out.reserve(text.size());
    // Styled runs that are open: i, p and u.
    int open[3] = {0, 0, 0};
    auto runIndex = [](char16_t c) { return c == u'i' ? 0 : c == u'p' ? 1 : c == u'u' ? 2 : -1; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Zero at the last character, so a trailing backslash or slash fails both tests below and
        // is copied.
        const char16_t next = i + 1 < text.size() ? text[i + 1] : 0;
        if (c == u'\\' && next) {
            const int run = runIndex(next);
            if (run >= 0) {
                ++open[run];
                ++i;
                continue;
            }
            switch (next) {
            case u'\\': out += u'\\'; ++i; continue;
            case u'/': out += u'/'; ++i; continue;
            case u'n': out += u"\r\n"; ++i; continue;
            case u'_': out += u' '; ++i; continue;
            default: break;
            }
        } else if (c == u'/' && next) {
            const int run = runIndex(next);
            // The count lets runs of one kind nest and keeps ordinary slashes: in "\iab/i 5/i" the
            // first "/i" closes the run, and the second is copied because none is open.
            if (run >= 0 && open[run] > 0) {
                --open[run];
                ++i;
                continue;
            }
        }
        // Reached by ordinary characters and by a backslash or slash that began no code; the
        // character after it is then read in its own turn.
        out += c;
    }
    return out;
}

// Decoded entities are not looked at again, so "&lt;b&gt;" comes out as the visible text "<b>" and
// is not dropped as a tag.
std::u16string TaggedTextToPlainText(const std::u16string& text)
{
    static const Token tags[] = {
        {u"<i>", u""}, {u"</i>", u""}, {u"<b>", u""}, {u"</b>", u""}, {u"<u>", u""}, {u"</u>", u""}, {u"<br>", u"\r\n"},
    };
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t used = 0;
        if (text[i] == u'&')
            used = MatchToken(text, i, kEntities, sizeof kEntities / sizeof kEntities[0], out);
        else if (text[i] == u'<')
            used = MatchToken(text, i, tags, sizeof tags / sizeof tags[0], out);
        if (used == 0) {
            out += text[i];
            used = 1;
        }
        i += used;
    }
    return out;
}

QString MakeDialablePhone(const QString& phone, const std::vector<std::pair<std::u16string, std::u16string>>& rules)
{
    std::u16string number = phone.toStdU16String();
    std::u16string bare;
    bare.reserve(number.size());
    // The rules are matched against the bare digits, so punctuation has to go first: "(383)
    // 222-33" becomes "38322233".
    for (char16_t c : number)
        if (c != u' ' && c != u'(' && c != u')' && c != u'-')
            bare += c;
    return QString::fromStdU16String(TarnData::rewrite_dialled_number(rules, bare));
}

QString MakeDialablePhone(const QString& phone)
{
    // The rules stay empty without a component or a data file, and the number is then passed on
    // with only its punctuation removed.
    std::vector<std::pair<std::u16string, std::u16string>> rules;
    if (auto dataFile = System::NVComponentBase::Resolve<Core::IDataFile>()) {
        try {
            if (auto file = dataFile->GetDataFile())
                rules = file->opt_part().dphcr;
        } catch (const std::exception&) {
            rules.clear(); // a damaged options part: no rules
        }
    }
    return MakeDialablePhone(phone, rules);
}

} // namespace Directory
