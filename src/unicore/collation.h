#pragma once
// Text collation over UTF-16 units: case folding for Russian and Latin
// letters, an alphabetical order for Russian text ('ё' between 'е' and 'ж'),
// plain, length-limited and natural comparisons, a case-insensitive substring
// search and the word-character test of search phrases.
// Characters are handled one 16-bit unit at a time.
#include <cstddef>
#include <cstdint>
#include <string>

namespace unicore {

// 'А'..'Я' and 'A'..'Z' to lower case, 'Ё' to 'ё'; everything else unchanged.
char16_t FoldCase(char16_t c);
std::u16string FoldText(const std::u16string& text);
// 0 blank, 1 'а'..'е', 2 'ё', 3 'ж'..'я', 4 Latin, 5 digits, 10 the rest.
int32_t CollationGroup(char16_t c);
int32_t CompareChars(char16_t a, char16_t b);
// NUL-terminated texts; null pointers compare as 0.
int32_t CompareText(const char16_t* a, const char16_t* b);
int32_t CompareTextN(const char16_t* a, const char16_t* b, size_t n);
// Runs of '0'..'9' compare as numbers.
int32_t CompareNatural(const char16_t* a, const char16_t* b);
int32_t CompareNatural(const std::u16string& a, const std::u16string& b);
// Index of the first occurrence of the pattern under collation equality,
// or -1.
ptrdiff_t FindText(const char16_t* text, size_t textLength, const char16_t* pattern, size_t patternLength);
ptrdiff_t FindText(const char16_t* text, const std::u16string& pattern);
// Letters and decimal digits of Unicode 5.2.
bool IsWordChar(uint32_t c);

} // namespace unicore
