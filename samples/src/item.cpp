/*
 * Fills an item and derives its value and low-stock state.
 */
#include "item.h"

namespace inventory {

static void CopyName(char* target, const char* source, int size) {
    int i = 0;
    // The bound keeps one byte for the zero, so a 32-byte Name takes at most 31 characters.
    for (; i + 1 < size && source[i] != '\0'; ++i)
        target[i] = source[i];
    target[i] = '\0';
}

void InitItem(Item& item, const char* name, int quantity, long priceCents) {
    CopyName(item.Name, name, sizeof item.Name);
    item.Quantity = quantity;
    item.PriceCents = priceCents;
}

long ItemValue(const Item& item) { return item.Quantity * item.PriceCents; }

bool IsLow(const Item& item, int threshold) { return item.Quantity < threshold; }

} // namespace inventory
