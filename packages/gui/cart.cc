#include "cart.h"

#include <algorithm>
#include <utility>
#include <vector>

Cart *cart_new(CartChangedFunc changed, gpointer user_data) {
  Cart *cart = g_new0(Cart, 1);
  cart->marks = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  cart->changed = changed;
  cart->changed_data = user_data;
  return cart;
}

void cart_free(Cart *cart) {
  if (!cart) return;
  g_hash_table_destroy(cart->marks);
  g_free(cart);
}

static void tell(Cart *cart) {
  if (cart->changed) cart->changed(cart->changed_data);
}

int32_t cart_get_mark(const Cart *cart, const char *name) {
  if (!cart || !name) return 0;
  auto *m = static_cast<CartMark *>(g_hash_table_lookup(cart->marks, name));
  return m ? m->mark : 0;
}

void cart_set_mark(Cart *cart, const char *name, int32_t mark) {
  if (!cart || !name || !*name) return;
  auto *m = static_cast<CartMark *>(g_hash_table_lookup(cart->marks, name));
  if (mark == 0) {
    if (!m) return;
    g_hash_table_remove(cart->marks, name);
  } else if (m) {
    if (m->mark == mark) return;
    m->mark = mark;
    m->sequence = cart->next_sequence++;
  } else {
    m = g_new(CartMark, 1);
    *m = CartMark{mark, cart->next_sequence++};
    g_hash_table_insert(cart->marks, g_strdup(name), m);
  }
  tell(cart);
}

void cart_clear(Cart *cart) {
  if (!cart || g_hash_table_size(cart->marks) == 0) return;
  g_hash_table_remove_all(cart->marks);
  tell(cart);
}

int32_t cart_count(const Cart *cart, int32_t kind) {
  if (!cart) return 0;
  if (kind == 0) return static_cast<int32_t>(g_hash_table_size(cart->marks));
  int32_t n = 0;
  GHashTableIter it;
  gpointer value;
  g_hash_table_iter_init(&it, cart->marks);
  while (g_hash_table_iter_next(&it, nullptr, &value))
    if (static_cast<CartMark *>(value)->mark == kind) n++;
  return n;
}

// (sequence, name) of the matching marks, in marking order.
static std::vector<std::pair<int64_t, const char *>> ordered(const Cart *cart, int32_t kind) {
  std::vector<std::pair<int64_t, const char *>> out;
  if (!cart) return out;
  GHashTableIter it;
  gpointer key, value;
  g_hash_table_iter_init(&it, cart->marks);
  while (g_hash_table_iter_next(&it, &key, &value)) {
    auto *m = static_cast<CartMark *>(value);
    if (kind == 0 || m->mark == kind) out.emplace_back(m->sequence, static_cast<const char *>(key));
  }
  std::sort(out.begin(), out.end());
  return out;
}

char **cart_names(const Cart *cart, int32_t kind) {
  auto names = ordered(cart, kind);
  char **out = g_new0(char *, names.size() + 1);
  for (size_t i = 0; i < names.size(); i++) out[i] = g_strdup(names[i].second);
  return out;
}

std::vector<std::string> cart_name_list(const Cart *cart, int32_t kind) {
  std::vector<std::string> out;
  for (const auto &entry : ordered(cart, kind)) out.push_back(entry.second);
  return out;
}

int32_t cart_prune(Cart *cart, CartValidator validator, gpointer user_data) {
  if (!cart || !validator) return 0;
  std::vector<char *> refused;
  for (const auto &[sequence, name] : ordered(cart, 0))
    if (!validator(name, cart_get_mark(cart, name), user_data)) refused.push_back(g_strdup(name));
  for (char *name : refused) {
    g_hash_table_remove(cart->marks, name);
    g_free(name);
  }
  if (!refused.empty()) tell(cart);
  return static_cast<int32_t>(refused.size());
}
