// The per-pixel chain's row kernels built for the avx2 instruction set.
#define CORVELANE_KERNEL_NS avx2
#include "adjust/pixel_kernels.inc"
