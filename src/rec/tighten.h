// Shrinking a rectangle to the bounding box of its ink.
#pragma once

#include "tarnwick.h"

// Replaces *rect by the smallest rectangle holding every ink pixel inside it
// and returns 0; returns -1 and leaves it unchanged when it holds no ink.
// Only the image's address and bytes per row are read, and only pixels
// inside the rectangle. The rectangle must have x, y >= 0 and a positive size.
int orec_tighten(const orec_image_t *image, orec_rect_t *rect) noexcept;
