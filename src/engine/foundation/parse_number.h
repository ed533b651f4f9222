#pragma once
// Number parsing from narrow text; each function reports where it stopped.
#include <cstdint>

namespace vxe {

int32_t parseInt(const char* text, const char** end = nullptr);
float parseDigitsAsFloat(const char* text, const char** end = nullptr);
// Reads an optional '-', digits, a fraction and an exponent; returns the
// position after the number (null for null text). out is always written.
const char* parseFloat(const char* text, float& out);

} // namespace vxe
