#pragma once
// Text conversions: UTF-8 and UTF-16, and the device's 8-bit "ANSI" code page
// (Windows-1251) to and from UTF-16, plus number-to-text for 8-bit texts.
#include <cstdint>
#include <string>

namespace unicore {

// UTF-16 to UTF-8. A high surrogate at the end of the text or not followed by
// a low surrogate makes the whole conversion fail: the result is empty. A lone
// low surrogate is taken as a code point.
std::string Utf16ToUtf8(const std::u16string& text);

// UTF-8 to UTF-16. A leading byte order mark is skipped when the input is
// longer than the mark itself. Malformed sequences become U+FFFD.
// Raises unicore::exception when nothing could be converted.
std::u16string Utf8ToUtf16(const std::string& bytes);

} // namespace unicore

namespace Core {

// 8-bit Windows-1251 text up to its NUL to UTF-16; empty for a null pointer.
std::u16string ToWideString(const char* text);
std::u16string ToWideString(const std::string& text);
// UTF-16 text up to its NUL to Windows-1251; characters the code page cannot
// hold become '?'; empty for a null pointer.
std::string ToNarrowString(const char16_t* text);
// The value with exactly `decimals` decimals ("%.<n>lf"), cut to 31 characters.
std::string DoubleToString(double value, unsigned decimals);
// Decimal text with a leading '-' for negative values.
std::string IntToString(int32_t value);

} // namespace Core
