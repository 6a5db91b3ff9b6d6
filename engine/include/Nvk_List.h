// A growable array of untyped pointers. The list owns its array, never the
// items. A NULL entry is a free slot that AddItemOrNULL reuses.
#pragma once

#include <cstdint>

#include "TessaryExport.h"

class TESSARY_API Nvk_List {
 public:
  Nvk_List();
  Nvk_List(const Nvk_List& other);
  Nvk_List& operator=(const Nvk_List& other);
  virtual ~Nvk_List();

  // Frees the array (not the items); the list stays usable, empty.
  void ReleaseItems();
  // Appends; the new index, or -1 when the list cannot grow.
  int AddItem(void* item);
  // Stores into the first NULL entry, else appends; the index, or -1.
  int AddItemOrNULL(void* item);
  // Entries behind index move down by one; the item is not freed.
  void RemoveItem(int index);
  // NULL outside 0 .. count-1. Inline: channels read their links through it
  // on every frame.
  void* GetItem(int index) const { return index >= 0 && index < count ? items[index] : nullptr; }
  // Grows the list to index + 1 entries when needed (new entries NULL).
  void SetItem(void* item, int index);
  int GetItemCount() const { return count; }
  // Sets the count to n; new entries are NULL, a smaller n shortens the list.
  bool Allocate(int n);
  // Inserts before position; a position beyond the end appends.
  bool InsertItem(void* item, int position);

 protected:
  // New capacity = base * 1.25 + 32, base = current capacity for n = -1, else n.
  void IncreaseRealListLength(int n);

  friend struct ListArrays;  // lends a list its first array (engine/src)
  void** items;
  int32_t count;
  int32_t capacity;
};
