// The file-name tables: a sequence of additions, lookups and clears checked
// against a plain map. Bucket numbers come from the input too, so that a
// caller's wrong bucket is tried as well as HashString's.
#include "FuzzCheck.h"
#include "Utils.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

using TModel = std::map<std::pair<int, std::string>, int32_t>;

int BucketOf(FuzzedDataProvider& Input, const std::string& Key) {
    // Mostly the right bucket; now and then any integer the caller might pass.
    if (Input.ConsumeIntegralInRange<int>(0, 7) != 0)
        return HashString(Key);
    return Input.ConsumeIntegral<int>();
}

int Slot(int Bucket) {
    return Bucket & (TStringIntegerHash::BucketCount - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    FuzzedDataProvider input(Data, Size);
    auto table = std::make_unique<TStringIntegerHash>();
    TModel model;
    int32_t added = 0;
    // Additions per input, so that one input stays quick.
    int budget = 5000;
    while (budget > 0 && input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: {
            std::string key = input.ConsumeRandomLengthString(64);
            int bucket = BucketOf(input, key);
            int32_t value = input.ConsumeIntegral<int32_t>();
            FUZZ_CHECK(table->Add(bucket, key, value) == value);
            model[{Slot(bucket), key}] = value;
            ++added;
            --budget;
            break;
        }
        case 1: {
            // Many names at once, enough to go past the table's own pool.
            std::string stem = input.ConsumeRandomLengthString(16);
            int count = input.ConsumeIntegralInRange<int>(1, budget);
            for (int i = 0; i < count; ++i) {
                std::string key = stem + std::to_string(i);
                table->Add(HashString(key), key, i);
                model[{Slot(HashString(key)), key}] = i;
            }
            added += count;
            budget -= count;
            break;
        }
        case 2: {
            std::string key = input.ConsumeRandomLengthString(64);
            int bucket = BucketOf(input, key);
            int32_t value = -7;
            auto found = model.find({Slot(bucket), key});
            bool present = table->Find(bucket, key, value);
            FUZZ_CHECK(present == (found != model.end()));
            FUZZ_CHECK(value == (present ? found->second : 0));
            FUZZ_CHECK(table->ContainsInBucket(bucket, key) == present);
            --budget;
            break;
        }
        case 3: {
            std::string key = input.ConsumeRandomLengthString(64);
            int bucket = HashString(key);
            FUZZ_CHECK(bucket >= 0 && bucket < TStringIntegerHash::BucketCount);
            FUZZ_CHECK(table->Contains(key) == (model.count({bucket, key}) == 1));
            --budget;
            break;
        }
        case 4:
            table->Clear();
            model.clear();
            added = 0;
            --budget;
            break;
        }
        FUZZ_CHECK(table->Count() == added);
        FUZZ_CHECK(table->PoolUsed() <= TStringIntegerHash::PoolSize);
    }
    return 0;
}
