// The marked changes: package name -> mark, in marking order.
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>
#include <vector>

struct CartMark {
  int32_t mark;  // 1 install, 2 remove, 3 upgrade
  int64_t sequence;
};

using CartChangedFunc = void (*)(gpointer user_data);
// Nonzero keeps the mark.
using CartValidator = gboolean (*)(const char *name, int32_t mark, gpointer user_data);

struct Cart {
  GHashTable *marks;  // name -> CartMark
  int64_t next_sequence;
  CartChangedFunc changed;
  gpointer changed_data;
};

// Every function takes a missing cart and then does nothing.
Cart *cart_new(CartChangedFunc changed, gpointer user_data);
void cart_free(Cart *cart);
int32_t cart_get_mark(const Cart *cart, const char *name);
void cart_set_mark(Cart *cart, const char *name, int32_t mark);
void cart_clear(Cart *cart);
// Marks of one kind, or all for kind 0.
int32_t cart_count(const Cart *cart, int32_t kind);
// New NULL-terminated list, in marking order.
char **cart_names(const Cart *cart, int32_t kind);
// The same as strings.
std::vector<std::string> cart_name_list(const Cart *cart, int32_t kind);
// Drops the marks the validator refuses; how many.
int32_t cart_prune(Cart *cart, CartValidator validator, gpointer user_data);
