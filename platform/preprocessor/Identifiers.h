// The table of interned identifiers: one Identifier per distinct name, so
// that macro lookups are a pointer away from the token.
#pragma once

#include "TextArena.h"
#include "Token.h"

#include <deque>
#include <string_view>
#include <vector>

namespace stage::pp {

class IdentifierTable {
public:
    IdentifierTable();
    Identifier* Intern(std::string_view Name);

private:
    void Grow();

    TextArena FNames;
    std::deque<Identifier> FStore;
    std::vector<Identifier*> FSlots; // open addressing, size a power of two
};

} // namespace stage::pp
