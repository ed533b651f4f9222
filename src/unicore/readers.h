#pragma once
// Sequential readers over a view or an in-memory block, and the reads of the
// data file's encodings (unicore/coding.h) from the start of a view.
#include "unicore/coding.h"
#include "unicore/file_view.h"

#include <cstdint>
#include <string>

namespace unicore {

// Sequential readers. Each keeps an unsigned 32-bit position relative to the
// start of what it reads; read() is clipped, read_exact() raises
// "read beyond EOF" when fewer bytes came (the position has still advanced by
// what was read).

// A view (a copy: it holds the file open) and a position.
class view_cursor {
public:
    view_cursor() = default;
    explicit view_cursor(const data_view& view, uint32_t position = 0) : view_(view), pos_(position) {}
    uint32_t read(void* buffer, uint32_t count);
    void read_exact(void* buffer, uint32_t count);
    uint32_t position() const { return pos_; }
    uint32_t remaining() const { return pos_ < view_.length() ? view_.length() - pos_ : 0; }
    const data_view& view() const { return view_; }

private:
    data_view view_;
    uint32_t pos_ = 0;
};

// A reference to an in-memory block and a position.
class memory_cursor {
public:
    explicit memory_cursor(const memory_block& block, uint32_t position = 0) : block_(block), pos_(position) {}
    uint32_t read(void* buffer, uint32_t count);
    void read_exact(void* buffer, uint32_t count);
    uint32_t position() const { return pos_; }
    uint32_t remaining() const { return pos_ < block_.size() ? block_.size() - pos_ : 0; }

private:
    const memory_block& block_;
    uint32_t pos_;
};

// Convenience forms: read from the start of a view, optionally reporting the
// position at which the value ended.
uint32_t ReadCompressedIntegral(const data_view& view, uint32_t* end = nullptr);
std::string ReadSizedString(const data_view& view, uint32_t* end = nullptr);
std::u16string ReadWideString(const data_view& view, uint32_t* end = nullptr);

} // namespace unicore
