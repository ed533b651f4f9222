/*
 * Gives the engine one string template for narrow and wide text, with assignment, appending,
 * comparison, searching and conversion between the two widths. Construction from text, from the
 * other width or from an integer ends in an assignment routine that measures the text, allocates a
 * new buffer and fills it. Appending goes through resizeBuffer() when the allocated count is too
 * small, while truncating only moves the terminator, so a later append can reuse the room.
 * Comparisons and searches rely on used_ and the terminator agreeing, so code that writes through
 * data() must call validate() before using them.
 */
#pragma once
// The engine's string: an owned, zero-terminated buffer of narrow (char) or
// wide (char16_t, UTF-16) characters. "used" counts the terminator, so the
// text length is used - 1; buffers are sized exactly, never with spare room.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/foundation/allocator.h"

namespace vxe {

namespace detail {
// Narrow to wide: well-formed UTF-8 sequences are decoded to UTF-16; any
// other byte is widened with its sign (0xE9 alone gives 0xFFE9). Writes at
// most n units to dst (n = byte count) and returns the number written.
uint32_t widenText(const char* src, uint32_t n, char16_t* dst);
// Wide to narrow: each unit keeps its low 8 bits.
inline char narrowUnit(char16_t c) { return static_cast<char>(static_cast<uint8_t>(c & 0xFF)); }

// Counts units before the first zero, so a surrogate pair counts as 2. The pointer must not be
// null; callers test it first.
template <typename C>
inline uint32_t textLength(const C* s)
{
    uint32_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// Decimal text of a 32-bit integer into a 16-character work area; returns
// the start of the text inside it.
const char* integerText(int32_t value, char (&area)[16]);
} // namespace detail

// allocated_ counts the units of the buffer, used_ those up to and including the terminator. They
// differ after truncate() or after decoding multi-byte UTF-8. For "abc" used_ is 4 and size() is
// 3.
template <typename T, typename TAlloc = vxAllocator<T>>
class string {
public:
    using char_type = T;

    // Even an empty string owns a one-unit buffer holding the terminator, so c_str() can be read
    // without a null test.
    string() : buffer_(nullptr), allocated_(1), used_(1)
    {
        buffer_ = allocator_.allocateElements(1);
        buffer_[0] = 0;
    }

    // The members start as null and zero because the assignment operator releases buffer_ before
    // it copies.
    string(const string& other) : buffer_(nullptr), allocated_(0), used_(0) { *this = other; }
    string(string&& other) noexcept : buffer_(other.buffer_), allocated_(other.allocated_), used_(other.used_)
    {
        // The source gives up its buffer and gets a fresh one-unit one, so a moved-from string
        // stays a usable empty string and two objects do not release the same memory.
        other.buffer_ = nullptr;
        other.allocated_ = 0;
        other.used_ = 0;
        other.makeEmpty();
    }

    string(const T* text) : buffer_(nullptr), allocated_(0), used_(0) { *this = text; }

    // Takes part only when B is the other of the two character widths; text of the string's own
    // width goes to the constructor above.
    template <typename B, typename = typename std::enable_if<!std::is_same<B, T>::value &&
                                                             (std::is_same<B, char>::value || std::is_same<B, char16_t>::value)>::type>
    string(const B* text) : buffer_(nullptr), allocated_(0), used_(0)
    {
        assignOther(text);
    }

    // Decimal text of the integer.
    explicit string(int32_t number) : buffer_(nullptr), allocated_(0), used_(0)
    {
        char area[16];
        assignOther(detail::integerText(number, area));
    }

    virtual ~string() { allocator_.release(buffer_); }

    string& operator=(const string& other)
    {
        // Without this test the release below would free the very buffer the copy reads from.
        if (this == &other)
            return *this;
        allocator_.release(buffer_);
        // The copy is sized by the source's used_, not its allocated_, so spare room is not
        // carried over.
        used_ = allocated_ = other.used_;
        buffer_ = allocator_.allocateElements(allocated_ ? allocated_ : 1);
        if (other.used_)
            std::memcpy(buffer_, other.buffer_, other.used_ * sizeof(T));
        else {
            buffer_[0] = 0;
            used_ = allocated_ = 1;
        }
        return *this;
    }

    string& operator=(string&& other) noexcept
    {
        if (this != &other) {
            allocator_.release(buffer_);
            buffer_ = other.buffer_;
            allocated_ = other.allocated_;
            used_ = other.used_;
            other.buffer_ = nullptr;
            other.allocated_ = 0;
            other.used_ = 0;
            other.makeEmpty();
        }
        return *this;
    }

    string& operator=(const T* text)
    {
        if (!text) {
            makeEmpty();
            return *this;
        }
        if (text == buffer_)
            return *this;
        const uint32_t n = detail::textLength(text);
        T* old = buffer_;
        used_ = allocated_ = n + 1;
        buffer_ = allocator_.allocateElements(allocated_);
        std::memcpy(buffer_, text, (n + 1) * sizeof(T));
        // The old buffer is released last because text may point into it, as in s = s.c_str() + 2.
        allocator_.release(old);
        return *this;
    }

    template <typename B, typename = typename std::enable_if<!std::is_same<B, T>::value &&
                                                             (std::is_same<B, char>::value || std::is_same<B, char16_t>::value)>::type>
    string& operator=(const B* text)
    {
        assignOther(text);
        return *this;
    }

    // Converts a string of the other width.
    template <typename B, typename A>
    static string fromOther(const string<B, A>& other)
    {
        string s;
        s.assignOther(other.c_str());
        return s;
    }

    // ---- access ----
    const T* c_str() const { return buffer_; }
    T* data() { return buffer_; }
    uint32_t size() const { return used_ ? used_ - 1 : 0; }
    bool empty() const { return size() == 0; }
    uint32_t usedCount() const { return used_; }
    uint32_t allocatedCount() const { return allocated_; }
    T& operator[](uint32_t i) { return buffer_[i]; }
    const T& operator[](uint32_t i) const { return buffer_[i]; }
    // With the terminator at used_ - 1, the last character sits at used_ - 2: for "abc" that is
    // index 2. An empty string gives 0.
    T lastChar() const { return used_ > 1 ? buffer_[used_ - 2] : T(0); }

    // ---- append ----
    string& append(const T* text)
    {
        if (!text)
            return *this;
        const uint32_t n = detail::textLength(text);
        // used_ already counts the terminator, so n more characters need used_ + n units: "ab"
        // plus "cde" needs 3 + 3 = 6.
        if (used_ + n > allocated_) {
            // The text may live inside our own buffer.
            if (text >= buffer_ && text < buffer_ + allocated_) {
                // resizeBuffer() releases the old buffer and would leave text dangling, so the
                // text is copied out first. The copy lies outside this buffer, so the second call
                // does not take this branch again.
                string copy(text);
                return append(copy.c_str());
            }
            resizeBuffer(used_ + n);
        }
        // Writing starts on the old terminator, and n + 1 units bring the new one along. memmove
        // is needed because text may overlap the target when it lies in this buffer.
        std::memmove(buffer_ + used_ - 1, text, (n + 1) * sizeof(T));
        used_ += n;
        return *this;
    }

    string& append(const string& other)
    {
        // Source and target would overlap at the terminator, which memcpy does not allow, so a
        // self-append works from a copy.
        if (&other == this) {
            string copy(other);
            return append(copy);
        }
        const uint32_t pos = used_ - 1;
        if (pos + other.used_ > allocated_)
            resizeBuffer(pos + other.used_);
        std::memcpy(buffer_ + pos, other.buffer_, other.used_ * sizeof(T));
        used_ = pos + other.used_;
        return *this;
    }

    string& append(T c)
    {
        if (used_ + 1 > allocated_)
            resizeBuffer(used_ + 1);
        used_ += 1;
        // used_ has already grown, so used_ - 2 is the slot of the old terminator.
        buffer_[used_ - 2] = c;
        buffer_[used_ - 1] = 0;
        return *this;
    }

    // Appends the decimal text of the integer.
    string& appendInt(int32_t number)
    {
        string tmp(number);
        return append(tmp);
    }
    // An int adds digits, not a character. A plain char passed to a wide string promotes to int
    // and lands here, so append('A') adds "65"; pass a char16_t to add the letter.
    string& append(int32_t number) { return appendInt(number); }

    // Appends count characters of text (no terminator needed in text).
    string& append(const T* text, uint32_t count)
    {
        if (!text || !count)
            return *this;
        if (used_ + count > allocated_) {
            if (text >= buffer_ && text < buffer_ + allocated_) {
                // The copy is made with the counted form, since text may have no terminator to
                // stop at.
                string copy;
                copy.append(text, count);
                return append(copy);
            }
            resizeBuffer(used_ + count);
        }
        std::memmove(buffer_ + used_ - 1, text, count * sizeof(T));
        used_ += count;
        buffer_[used_ - 1] = 0;
        return *this;
    }

    string& operator+=(const T* text) { return append(text); }
    string& operator+=(const string& other) { return append(other); }
    string& operator+=(T c) { return append(c); }

    // Grows (or shrinks) the buffer to exactly n characters.
    void resizeBuffer(uint32_t n)
    {
        T* old = buffer_;
        buffer_ = allocator_.allocateElements(n ? n : 1);
        const uint32_t keep = used_ < n ? used_ : n;
        if (keep && old)
            std::memcpy(buffer_, old, keep * sizeof(T));
        allocated_ = n;
        // Shrinking below used_ cuts off the terminator and writes no new one. Cutting "hello" to
        // 3 leaves 'h', 'e', 'l'; validate() then turns that into "he".
        if (n < used_)
            used_ = n;
        allocator_.release(old);
    }

    // ---- comparison ----
    bool operator==(const T* text) const
    {
        // Null matches no string, not even an empty one.
        if (!text)
            return false;
        uint32_t i = 0;
        for (; buffer_[i] && text[i]; ++i)
            if (buffer_[i] != text[i])
                return false;
        // The loop also stops when one text ends first, so both must be at their terminator: "ab"
        // against "abc" is false.
        return !buffer_[i] && !text[i];
    }

    bool operator==(const string& other) const
    {
        for (uint32_t i = 0; buffer_[i] && other.buffer_[i]; ++i)
            if (buffer_[i] != other.buffer_[i])
                return false;
        // The loop found no difference up to the end of the shorter text; equal used_ then means
        // that both ended together.
        return used_ == other.used_;
    }

    bool operator!=(const string& other) const { return !(*this == other); }
    bool operator!=(const T* text) const { return !(*this == text); }

    // Orders by unit value, without locale or case folding. When one text is a prefix of the other
    // the shorter comes first, so "ab" is less than "abc".
    bool operator<(const string& other) const
    {
        for (uint32_t i = 0; buffer_[i] && other.buffer_[i]; ++i) {
            if (buffer_[i] != other.buffer_[i])
                return buffer_[i] < other.buffer_[i];
        }
        return used_ < other.used_;
    }

    // True when the first n units agree, or when both texts are equal and shorter than n. "abcd"
    // and "abcx" match for n = 3; "ab" and "abc" do not, since the loop stops at i = 2 and the
    // lengths differ.
    bool equalsn(const string& other, uint32_t n) const
    {
        uint32_t i = 0;
        for (; buffer_[i] && other.buffer_[i] && i < n; ++i)
            if (buffer_[i] != other.buffer_[i])
                return false;
        return i == n || used_ == other.used_;
    }

    // ---- transformation ----
    string& toLowerAscii()
    {
        for (uint32_t i = 0; i < used_; ++i)
            if (buffer_[i] >= 'A' && buffer_[i] <= 'Z')
                buffer_[i] = static_cast<T>(buffer_[i] + 32);
        return *this;
    }

    string substring(int32_t start, int32_t length) const
    {
        string result;
        // 64-bit arithmetic keeps start + length from overflowing when the length is as large as
        // INT32_MAX. For "hello" with start 3 and length 10, 13 exceeds 5, so len becomes 2 and
        // the result is "lo".
        const int64_t textLen = static_cast<int64_t>(used_) - 1;
        if (length <= 0 || start < 0 || start >= textLen)
            return result;
        int64_t len = length;
        if (start + len > textLen)
            len = textLen - start;
        result.resizeBuffer(static_cast<uint32_t>(len + 1));
        std::memcpy(result.buffer_, buffer_ + start, static_cast<size_t>(len) * sizeof(T));
        result.buffer_[len] = 0;
        result.used_ = static_cast<uint32_t>(len + 1);
        return result;
    }

    // Recomputes used after the buffer was written directly.
    void validate()
    {
        if (allocated_ == 0 || !buffer_) {
            used_ = 0;
            return;
        }
        for (uint32_t i = 0; i < allocated_; ++i) {
            if (buffer_[i] == 0) {
                used_ = i + 1;
                return;
            }
        }
        // No zero was found in the allocated units, so the last one is given up for the
        // terminator. This costs a character but keeps later reads inside the buffer.
        buffer_[allocated_ - 1] = 0;
        used_ = allocated_;
    }

    // Index of the last c at or before start (negative start: the end); -1 when none.
    int32_t findLast(T c, int32_t start = -1) const
    {
        if (used_ == 0)
            return -1;
        // The search can start on the terminator itself, so looking for 0 from the end returns
        // size(). In "a.b.c" the '.' is found at 3 from the end and at 1 with start 2.
        int64_t i = start < 0 ? static_cast<int64_t>(used_) - 1 : start;
        if (i > static_cast<int64_t>(used_) - 1)
            i = static_cast<int64_t>(used_) - 1;
        for (; i >= 0; --i)
            if (buffer_[i] == c)
                return static_cast<int32_t>(i);
        return -1;
    }

    int32_t findFirst(T c) const
    {
        // The bound leaves the terminator out, unlike findLast().
        for (uint32_t i = 0; i + 1 < used_; ++i)
            if (buffer_[i] == c)
                return static_cast<int32_t>(i);
        return -1;
    }

    // Compares this string from start to its end with other, A-Z folded.
    bool equalsSubstringIgnoreCase(const string& other, int32_t start = 0) const
    {
        if (start < 0 || static_cast<uint32_t>(start) > used_)
            return false;
        uint32_t i = 0;
        for (; buffer_[start + i] && other.buffer_[i]; ++i)
            if (lower(buffer_[start + i]) != lower(other.buffer_[i]))
                return false;
        // Both texts must end together, so the whole tail has to match, not just its beginning:
        // "image.PNG" from 6 equals "png" but not "pn".
        return buffer_[start + i] == 0 && other.buffer_[i] == 0;
    }

    bool equalsIgnoreCase(const string& other) const { return equalsSubstringIgnoreCase(other, 0); }

    void replace(T from, T to)
    {
        for (uint32_t i = 0; i + 1 < used_; ++i)
            if (buffer_[i] == from)
                buffer_[i] = to;
    }

    // Keeps the first n characters.
    void truncate(uint32_t n)
    {
        // The buffer and allocated_ stay as they are, which leaves room for later appends. An n at
        // or beyond the length changes nothing.
        if (n + 1 < used_) {
            buffer_[n] = 0;
            used_ = n + 1;
        }
    }

    static T lower(T c) { return (c >= 'A' && c <= 'Z') ? static_cast<T>(c + 32) : c; }

private:
    template <typename, typename>
    friend class string;

    void makeEmpty()
    {
        // An existing buffer is kept whatever its size; only the null left by a constructor or a
        // move calls for a new one.
        if (!buffer_) {
            buffer_ = allocator_.allocateElements(1);
            allocated_ = 1;
        }
        used_ = 1;
        buffer_[0] = 0;
    }

    // One overload per source width. When the width equals T they hand over to operator=, so
    // callers need not know which case they have.
    void assignOther(const char16_t* text);
    void assignOther(const char* text);

    T* buffer_;
    TAlloc allocator_;
    uint32_t allocated_;
    uint32_t used_;
};

template <typename T, typename A>
inline void string<T, A>::assignOther(const char16_t* text)
{
    static_assert(std::is_same<T, char>::value || std::is_same<T, char16_t>::value, "narrow or wide");
    if constexpr (std::is_same<T, char16_t>::value) {
        *this = text;
    } else {
        if (!text) {
            makeEmpty();
            return;
        }
        const uint32_t n = detail::textLength(text);
        T* old = buffer_;
        used_ = allocated_ = n + 1;
        buffer_ = allocator_.allocateElements(allocated_);
        // The loop includes index n so that the terminator is copied too. A unit above 0xFF loses
        // its high byte: 0x0141 becomes 0x41, the letter A.
        for (uint32_t i = 0; i <= n; ++i)
            buffer_[i] = detail::narrowUnit(text[i]);
        allocator_.release(old);
    }
}

template <typename T, typename A>
inline void string<T, A>::assignOther(const char* text)
{
    if constexpr (std::is_same<T, char>::value) {
        *this = text;
    } else {
        if (!text) {
            makeEmpty();
            return;
        }
        const uint32_t n = detail::textLength(text);
        T* old = buffer_;
        // n bytes give at most n units, so n + 1 is enough. The bytes C3 A9 decode to the single
        // unit 0x00E9, leaving allocated_ at 3 and used_ at 2.
        allocated_ = n + 1;
        buffer_ = allocator_.allocateElements(allocated_);
        const uint32_t count = detail::widenText(text, n, buffer_);
        buffer_[count] = 0;
        used_ = count + 1;
        allocator_.release(old);
    }
}

using stringc = string<char>;
using stringw = string<char16_t>;

// Widening and narrowing between the two engine strings.
inline stringw widen(const stringc& s) { return stringw(s.c_str()); }
// Only U+0000 to U+00FF keep their value here, and the result is not UTF-8. Widening it again may
// not restore the text: 0x00E9 narrows to E9, which alone widens to 0xFFE9.
inline stringc narrow(const stringw& s) { return stringc(s.c_str()); }

// The process-wide empty wide strings (answers for indexes out of range).
const stringw& emptyStringW();
const stringw& emptyLiteralStringW();

namespace vxl {
// 1, 2 or 3 for the first extension that equals the name's extension (A-Z
// folded), 0 when none does or the name has no '.'.
int matchFileExtension(const stringw& name, const stringw& ext1, const stringw& ext2 = stringw(),
                       const stringw& ext3 = stringw());
} // namespace vxl

} // namespace vxe
