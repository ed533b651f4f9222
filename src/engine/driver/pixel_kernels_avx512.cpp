// The span kernels on 64-byte vectors.
// The compiler's own AVX-512 header functions start some results from an
// undefined register, which it then reports as maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define KELO_VBYTES 64
#define KELO_KERNEL_NS avx512
#include "engine/driver/pixel_kernels_vector.h"
