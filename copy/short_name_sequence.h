// The numbered sequence of an 8.3 name: the name itself, then NAME.1 to NAME.999, then NAM1.000
// to NAM9.999 (the leading digit overwrites the end of the base). CreateUniqueShortDirectory
// walks it for a directory, and a mapped file copy walks it for a file whose name another entry
// of the same copy took.
#pragma once

#include <cstdint>

namespace vyr::copying {

// The 8.3 name a mapped copy gives `longName` (13 bytes of output): MakeShortName's, but a
// form without a base (`.profile` gives `.pro`), which no 8.3 volume takes, gets `_` as its
// base (`_.pro`), so that a name starting with its only dot is not lost.
void MakeMappedShortName(const char* longName, char* output);

// The last number of the sequence: at most 10,000 names are tried.
inline constexpr std::uint32_t kLastShortNumber = 9999;

// Writes `number` (1 to kLastShortNumber) into `name`, whose '.' stands at `dot` (a name
// without one has had one appended there): up to three digits replace everything after the
// '.'; the leading digits of a longer number overwrite as many characters at the end of the
// base. False, with `name` unchanged, when those digits would stand in front of the name.
bool WriteShortNumber(char* name, char* dot, std::uint32_t number);

// Writes into `output` (13 bytes) name `number` of the sequence of `shortName`, an 8.3 name of
// at most 12 characters: number 0 is the name itself. False when the number is past
// kLastShortNumber, the name is longer than 12 characters, or the digits would not fit.
bool NumberedShortName(const char* shortName, std::uint32_t number, char* output);

}  // namespace vyr::copying
