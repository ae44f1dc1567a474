// Small OMF objects for the reader's tests, one record per call, so that a
// test spells an object as an annotated list of records.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace omftest {

// DOS date and time values (date in the high 16 bits).
constexpr int32_t Jan2020 = 0x50215000; // 2020-01-01 10:00:00
constexpr int32_t Feb2020 = 0x50416000; // 2020-02-01 12:00:00
constexpr int32_t Mar2021 = 0x52617000; // 2021-03-01 14:00:00

std::string U8(unsigned Value);
std::string U16(unsigned Value);
std::string U32(uint32_t Value);
std::string I64(int64_t Value);
// Bytes given one by one, for records spelled out by hand.
std::string Raw(std::initializer_list<unsigned> Bytes);
std::string Join(std::initializer_list<std::string> Parts);

// Type, 16-bit length of the content plus the check byte, the content, and a
// check byte of 0, which says that none was computed.
std::string Record(unsigned Type, const std::string& Content);
// 0x80 THEADR: the translator header naming the source.
std::string Theadr(const std::string& Name);
// 0x8A MODEND: end of the module.
std::string Modend();
// 0x88 comment with the given type and class and the bytes behind the class.
std::string Comment(unsigned Class, const std::string& Data);
// Class 0xE9: DOS date and time, name length, name.
std::string Dependency(const std::string& Name, int32_t Date);
// Class 0xE9 with no date, for a one-letter name: name length, name and check
// byte are fewer than 4 bytes, too short for a date, so the reader takes 0.
std::string DatelessDependency(char Name);
// Class 0xE9 with nothing behind the class: the check byte 0 reads as a name
// length of 0, which ends the list.
std::string DependencyEnd();
// Class 0xFF, marker 0x00, text length, text; written by hand rather than by
// the production writer, so that reader and writer are checked apart.
std::string OptionRecord(const std::string& Text);
// The 16-byte trailer pointing at the first option record.
std::string Trailer(int64_t OptionsStart);

// Record with its check byte set as the compiler writes it: all the record's
// bytes add up to 0 modulo 256.
std::string Summed(const std::string& Record);
// An option record with the check byte the session writes: the exclusive-or
// of the marker, the count and the text.
std::string CheckedOptionRecord(const std::string& Text);

// Body followed by one option record per piece and the trailer.
std::string WithOptions(const std::string& Body, std::initializer_list<std::string> Pieces);

} // namespace omftest
