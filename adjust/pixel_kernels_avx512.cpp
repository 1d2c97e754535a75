// The per-pixel chain's row kernels built for the avx512 instruction set.
#define CORVELANE_KERNEL_NS avx512
#include "adjust/pixel_kernels.inc"
