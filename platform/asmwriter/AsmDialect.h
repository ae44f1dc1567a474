// The vocabulary of the stage assembler's source dialect (platform/tasm32),
// shared by the writer and the assembler so that both agree on it.
#pragma once

#include <cstdint>
#include <string>

namespace stage::asmdialect {

// Directive keywords; the assembler takes them in any letter case.
inline constexpr const char* Model = ".model";
inline constexpr const char* FlatModel = "flat";
inline constexpr const char* ModuleName = "NAME";
inline constexpr const char* Translator = "TRANSLATOR";
inline constexpr const char* Dependency = "DEPENDENCY";
inline constexpr const char* Public = "PUBLIC";
inline constexpr const char* Segment = "SEGMENT";
inline constexpr const char* SegmentEnd = "ENDS";
inline constexpr const char* DefineBytes = "db";
inline constexpr const char* End = "END";
inline constexpr const char* Use32 = "USE32";
inline constexpr const char* PublicCombine = "PUBLIC";
inline constexpr const char* PrivateCombine = "PRIVATE";

// Alignment words of SEGMENT, indexed by the OMF alignment field (1 to 5).
inline constexpr const char* AlignWords[] = {nullptr, "BYTE", "WORD", "PARA", "PAGE", "DWORD"};

// Starts a comment that runs to the end of the line (outside strings).
constexpr char CommentChar = ';';

// A symbol is 1 to 255 characters from 0x21 to 0x7E other than , ; : " and ',
// and starts with neither a digit nor a dot. That takes in the decorated names
// of C++ (@Class@method$qv, names with ? or %).
bool IsSymbolName(const std::string& Name);

// A label or public symbol may also be written as a string, so that names the
// plain form cannot carry (C++ names such as Stock::Add or operator new) get
// through: any 1 to 255 bytes without a line break or a zero byte.
bool IsQuotedSymbol(const std::string& Text);

// Text in Quote characters, each Quote inside doubled. False when Text holds
// a line break or a zero byte, which no line can carry.
bool QuoteText(const std::string& Text, char Quote, std::string& Quoted);

// Hexadecimal with the suffix h and a leading 0 when the first digit is a
// letter: 55h, 0C3h, 50215000h.
std::string HexNumber(uint32_t Value);

} // namespace stage::asmdialect
