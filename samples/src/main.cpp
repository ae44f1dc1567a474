/*
 * Fills a sample stock and turns two queries on it into the exit code.
 */
#include "config.h"
#include "stock.h"

using namespace inventory;

static Stock SampleStock() {
    Stock stock;
    const char* names[] = {"bolts", "nuts", "washers", "brackets"};
    int quantities[] = {120, 8, 300, 3};
    long prices[] = {12, 7, 2, 450};
    for (int i = 0; i < 4; ++i) {
        Item item;
        InitItem(item, names[i], quantities[i], prices[i]);
        stock.Add(item);
    }
    return stock;
}

int main() {
    Stock stock = SampleStock();
    // Nuts (8) and brackets (3) are below 10, so low is 2.
    int low = stock.CountLow(10);
    return low > 0 && stock.TotalValue() > 0 ? 0 : 1;
}
