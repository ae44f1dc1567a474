// Rewriting the records of a stored object into what a compile here and now
// writes: the names and DOS stamps of its dependency records and the file
// names of its module headers, each changed through a callback; every other
// record is copied byte for byte. Decisions on bytes only, no file access.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What one dependency record gets instead of its own name and stamp; an empty
// field keeps what the record holds.
struct TDependencyChange {
    std::optional<std::string> Name;
    std::optional<int32_t> Stamp;
};

// Called for each dependency record up to the one that ends the list, in file
// order, with the record's name and DOS date and time (0 for a record too
// short to carry one, as the object reader takes it).
using TDependencyRewrite = std::function<TDependencyChange(const std::string& Name, int32_t Stamp)>;
// Called with the file name of each module header (THEADR, LHEADR): the name
// to write, or none to keep it.
using THeaderNameRewrite = std::function<std::optional<std::string>(const std::string& Name)>;

// Object's records with the changes the callbacks ask for, into Out; either
// callback may be empty (everything kept). A changed record gets its length
// and check byte anew: a check byte of 0 (a writer that computes none) stays
// 0, any other becomes the byte that makes the record add up to 0 modulo 256.
// The walk ends at MODEND; bytes behind it are copied as they are.
// False, with Out undefined, for bytes that are no sequence of whole records
// (a header cut short, a length of 0 or one running past the end), a record
// whose check byte disagrees with its bytes, a header or dependency record
// whose fields do not fit it, or a name a callback gives that the record
// cannot carry (longer than 255 bytes, or an empty dependency name, which
// would end the list).
bool RewriteObject(const std::string& Object, const TDependencyRewrite& Dependency,
                   const THeaderNameRewrite& HeaderName, std::string& Out);

// The object's own records: the bytes in front of the option records that the
// session appends, when Object ends in a valid option trailer whose offset
// lies inside it; otherwise all of Object.
std::string WithoutOptionRecords(const std::string& Object);
