// The plug-in registry and the hooks the engine calls internally.
#pragma once

#include <stdint.h>

#include "velt.h"

// Slot offsets of the callbacks, by kind.
enum { EXT_SLOT0 = 32 };

// Pixels (RGBA) of the first image decoder whose result is 1..16384 square
// on both sides, or NULL.
uint8_t *ext_decode_image(const uint8_t *bytes, uint64_t len, int32_t *width, int32_t *height);

// The callback at byte offset `offset` of a record when its size covers the
// slot, else NULL.
VeltExtFn ext_slot(const Ext *ext, uint32_t offset);

// Drops a node that is being freed (and its subtree) from the script
// instance's lists.
void script_node_freed(Node *node);
