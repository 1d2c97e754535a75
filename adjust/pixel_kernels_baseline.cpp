// The per-pixel chain's row kernels built for the baseline instruction set.
#define CORVELANE_KERNEL_NS baseline
#include "adjust/pixel_kernels.inc"
