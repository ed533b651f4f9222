#pragma once
// The message texts of the reading layer (file handle, views, readers and
// byte coding). Every text is defined here once; callers throw and compare
// these constants.

namespace unicore {

inline constexpr char msg_invalid_handle[] = "invalid handle";
inline constexpr char msg_file_size_failed[] = "file_size() failed";
inline constexpr char msg_cannot_seek[] = "can't seek";
inline constexpr char msg_cannot_read[] = "can't read data";
inline constexpr char msg_read_beyond_eof[] = "read beyond EOF";
inline constexpr char msg_invalid_bounds[] = "invalid file view bounds";
inline constexpr char msg_invalid_compressed[] = "invalid compressed integral format";
inline constexpr char msg_integer_overflow[] = "integer overflow";
inline constexpr char msg_invalid_wide_string[] = "invalid wide string format";

} // namespace unicore
