// The file-name tables: a sequence of additions, lookups and clears checked
// against a plain map. Hashes come from the input too, so that a caller's
// wrong hash is tried as well as HashString's.
#include "FuzzCheck.h"
#include "Utils.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

// An entry is found by the hash it was added with and its key.
using TModel = std::map<std::pair<uint32_t, std::string>, int32_t>;

uint32_t HashOf(FuzzedDataProvider& Input, const std::string& Key) {
    // Mostly the right hash; now and then any value the caller might pass.
    if (Input.ConsumeIntegralInRange<int>(0, 7) != 0)
        return HashString(Key);
    return Input.ConsumeIntegral<uint32_t>();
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
            uint32_t hash = HashOf(input, key);
            int32_t value = input.ConsumeIntegral<int32_t>();
            FUZZ_CHECK(table->Add(hash, key, value) == value);
            model[{hash, key}] = value;
            ++added;
            --budget;
            break;
        }
        case 1: {
            // Many names at once, enough to make the table grow.
            std::string stem = input.ConsumeRandomLengthString(16);
            int count = input.ConsumeIntegralInRange<int>(1, budget);
            for (int i = 0; i < count; ++i) {
                std::string key = stem + std::to_string(i);
                table->Add(HashString(key), key, i);
                model[{HashString(key), key}] = i;
            }
            added += count;
            budget -= count;
            break;
        }
        case 2: {
            std::string key = input.ConsumeRandomLengthString(64);
            uint32_t hash = HashOf(input, key);
            int32_t value = -7;
            auto found = model.find({hash, key});
            bool present = table->Find(hash, key, value);
            FUZZ_CHECK(present == (found != model.end()));
            FUZZ_CHECK(value == (present ? found->second : 0));
            FUZZ_CHECK(table->ContainsHashed(hash, key) == present);
            --budget;
            break;
        }
        case 3: {
            std::string key = input.ConsumeRandomLengthString(64);
            FUZZ_CHECK(table->Contains(key) == (model.count({HashString(key), key}) == 1));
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
    }
    // The table grows before it holds more entries than buckets.
    THashChains chains = table->Chains();
    FUZZ_CHECK(chains.Entries == added && chains.Buckets >= added);
    return 0;
}
