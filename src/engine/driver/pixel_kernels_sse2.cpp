// The span kernels on 16-byte vectors.
#define KELO_VBYTES 16
#define KELO_KERNEL_NS sse2
#include "engine/driver/pixel_kernels_vector.h"
