// The span kernels on 32-byte vectors.
#define KELO_VBYTES 32
#define KELO_KERNEL_NS avx2
#include "engine/driver/pixel_kernels_vector.h"
