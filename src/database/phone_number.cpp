/*
 * Turns stored phone text into a normal form, lays that form out along a template, and swaps a
 * number's beginning before dialling. Normalizing picks out the digits by position and writes the
 * separators itself, so other punctuation in the input drops out. The layout starts from the
 * normal form and relies on its last space or ')' to find where the last group begins, while the
 * rewriting works on the number exactly as given.
 */
#include "database/phone_number.h"

#include <cwctype>

namespace TarnData {

namespace {

using size_type = std::u16string::size_type;
constexpr size_type npos = std::u16string::npos;

bool is_digit(char16_t c) { return std::iswdigit(wint_t(c)) != 0; }

size_type first_digit(const std::u16string& s, size_type from)
{
    for (size_type i = from; i < s.size(); ++i)
        if (is_digit(s[i]))
            return i;
    return npos;
}

// The digits of s in [from, to).
std::u16string digits(const std::u16string& s, size_type from, size_type to)
{
    std::u16string out;
    if (to > s.size())
        to = s.size();
    for (size_type i = from; i < to; ++i)
        if (is_digit(s[i]))
            out.push_back(s[i]);
    return out;
}

// Finds '(' and the ')' that follows the first digit after it, searching
// from `from`.
bool find_parens(const std::u16string& s, size_type from, size_type& open, size_type& close)
{
    open = s.find(u'(', from);
    if (open == npos)
        return false;
    size_type d = first_digit(s, open + 1);
    // With no digit after '(' the search starts at the end of s and fails, so empty parentheses do
    // not count as an area code.
    close = s.find(u')', d == npos ? s.size() : d);
    return close != npos;
}

// " " and the digits after position p, when there is a digit there.
std::u16string tail_after(const std::u16string& s, size_type p)
{
    std::u16string rest = digits(s, p + 1, s.size());
    return rest.empty() ? rest : u" " + rest;
}

} // namespace

std::u16string normalize_phone_number(const std::u16string& s)
{
    const size_type d = first_digit(s, 0);
    if (d == npos)
        return std::u16string();
    const size_type p = s.find(u'+');
    size_type open, close;
    if (p == npos || p > d) {
        if (find_parens(s, 0, open, close))
            return u"(" + digits(s, open + 1, close) + u")" + tail_after(s, close);
        return digits(s, 0, s.size());
    }
    // "+7 (495) 123-45-67" has a digit before '(' and becomes "+7 (495) 1234567".
    if (find_parens(s, d + 1, open, close))
        return u"+" + digits(s, p + 1, open) + u" (" + digits(s, open + 1, close) + u")" + tail_after(s, close);
    size_type b = s.find(u' ', d + 1);
    if (b == npos)
        return u"+" + digits(s, p + 1, s.size());
    return u"+" + digits(s, p + 1, b) + tail_after(s, b);
}

std::u16string format_phone_number(const std::u16string& phone, const std::u16string& t)
{
    const std::u16string n = normalize_phone_number(phone);
    size_type i = n.size(), j = t.size();
    std::u16string tail;
    // Both texts are walked from the right, so tail is built backwards and reversed at the end:
    // "(495) 1234567" with "000-00-00" gives "(495) 123-45-67". Digits left when the template runs
    // out stay as they are.
    while (i > 0) {
        const char16_t c = n[i - 1];
        if (c == u' ' || c == u')')
            break;
        while (j > 0 && t[j - 1] != u'0') {
            tail.push_back(t[j - 1]);
            --j;
        }
        if (j == 0)
            break;
        if (is_digit(c))
            --j;
        tail.push_back(c);
        --i;
    }
    return n.substr(0, i) + std::u16string(tail.rbegin(), tail.rend());
}

std::u16string rewrite_dialled_number(const std::vector<std::pair<std::u16string, std::u16string>>& rules,
                                      const std::u16string& number)
{
    for (const auto& rule : rules) {
        if (rule.first.empty() || number.compare(0, rule.first.size(), rule.first) != 0)
            continue;
        std::u16string result = rule.second + number.substr(rule.first.size());
        bool ok = !result.empty();
        for (size_type i = 0; i < result.size() && ok; ++i)
            ok = (result[i] >= u'0' && result[i] <= u'9') || (i == 0 && result[i] == u'+' && result.size() > 1);
        // The first rule that matches decides, even when its result is refused; later rules are
        // not tried.
        return ok ? result : number;
    }
    return number;
}

} // namespace TarnData
