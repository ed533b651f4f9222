#pragma once
// Phone numbers: the normal form of a stored number, its layout along a
// phone template, and the rewriting of a number's beginning before dialling.
#include <string>
#include <utility>
#include <vector>

namespace TarnData {

// Digits, a leading '+', parentheses around the area code and spaces
// between groups; empty when the text holds no digit.
std::u16string normalize_phone_number(const std::u16string& phone);
// The normal form with its last group laid out along the template ('0'
// marks a digit position).
std::u16string format_phone_number(const std::u16string& phone, const std::u16string& format);
// Replaces the beginning of a number by the first rule whose first text
// begins it. The result is used only when it holds nothing but digits after
// an optional leading '+'; otherwise the number is left as it was.
std::u16string rewrite_dialled_number(const std::vector<std::pair<std::u16string, std::u16string>>& rules,
                                      const std::u16string& number);

} // namespace TarnData
