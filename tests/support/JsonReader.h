// A small strict JSON reader for tests that check the files the driver
// writes: the whole text must be one value, as a viewer's parser demands.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ferrule::test {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind Type = Kind::Null;
    bool Bool = false;
    double Number = 0;
    // Strings as UTF-8, escapes resolved.
    std::string String;
    std::vector<JsonValue> Array;
    std::map<std::string, JsonValue> Object;

    bool Has(const std::string& Key) const { return Object.count(Key) != 0; }
    // The member Key of an object; a null value when it has none.
    const JsonValue& operator[](const std::string& Key) const;
};

// Parses Text; false with a reason in Error (and its byte offset) when it is
// not exactly one JSON value.
bool ParseJson(const std::string& Text, JsonValue& Value, std::string& Error);

} // namespace ferrule::test
