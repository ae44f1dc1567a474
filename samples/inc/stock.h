// A fixed-size stock list of items.
#ifndef INVENTORY_STOCK_H
#define INVENTORY_STOCK_H

#include "config.h"
#include "item.h"

namespace inventory {

class Stock {
public:
    Stock();
    bool Add(const Item& item);
    int Count() const { return FCount; }
    // The index must lie in 0 to Count() - 1; it is not checked here.
    const Item& At(int index) const { return FItems[index]; }
    long TotalValue() const;
    int CountLow(int threshold) const;

private:
    Item FItems[INVENTORY_MAX_ITEMS];
    // Entries from this index on are unused and hold no meaningful data.
    int FCount;
};

} // namespace inventory

#endif
