// Half-size images and mip chains of shapes. Each operation returns a new
// shape (from the shape library's aligned allocation hook) and leaves its
// argument untouched; null when the type cannot be halved or memory cannot
// be had.
#pragma once

// Half width and height (integer halves, never below 1). A shape with mip
// levels loses its level 0; a single level is filtered from 2 × 2 pixels
// (indices and 24-bit types take the top-left pixel, the others average their
// channels). Single levels of 0x79, 0x7B, 0x7E, 0x7F, 0x66, 0x7D, 0x6D, 0x78
// and 0x65 only; packed shapes are refused.
void* SHAPE_halfSize(const void* shape);
// Level 0 of the shape and n halved levels after it; n is limited to log2 of
// the shorter side.
void* SHAPE_buildMips(const void* shape, int n);
// Levels down to 1 pixel on the shorter side.
void* SHAPE_buildAllMips(const void* shape);
