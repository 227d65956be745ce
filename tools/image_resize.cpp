// stb_image_resize, compiled here rather than taken from libstb's archive:
// so that it is built with this project's floating-point settings (no fused
// multiply-add, the top CMakeLists.txt), and a map resampled on one
// processor has the same bytes as on any other.
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
