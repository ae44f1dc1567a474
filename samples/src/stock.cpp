/*
 * Appends items to a fixed array and evaluates its filled part.
 */
#include "stock.h"

namespace inventory {

Stock::Stock() : FCount(0) {}

bool Stock::Add(const Item& item) {
    // A full list refuses the item and stays unchanged.
    if (FCount >= INVENTORY_MAX_ITEMS)
        return false;
    FItems[FCount++] = item;
    return true;
}

long Stock::TotalValue() const {
    long total = 0;
    for (int i = 0; i < FCount; ++i)
        total += ItemValue(FItems[i]);
    return total;
}

// A quantity equal to the threshold does not count as low.
int Stock::CountLow(int threshold) const {
    int low = 0;
    for (int i = 0; i < FCount; ++i)
        if (IsLow(FItems[i], threshold))
            ++low;
    return low;
}

} // namespace inventory
