// One stocked item and the operations on it.
#ifndef INVENTORY_ITEM_H
#define INVENTORY_ITEM_H

#include "config.h"

namespace inventory {

struct Item {
    char Name[32];
    int Quantity;
    long PriceCents;
};

void InitItem(Item& item, const char* name, int quantity, long priceCents);
long ItemValue(const Item& item);
bool IsLow(const Item& item, int threshold);

} // namespace inventory

#endif
