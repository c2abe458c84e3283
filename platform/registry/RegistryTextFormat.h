#pragma once

#include <string>
#include <string_view>

#include "platform/registry/RegistryTree.h"

// The registry's own text export form ("REGEDIT4"), in which a root's keys are
// stored so that a person can read them, back them up and edit them by hand:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Quorvel\Vexmar\Setup]
//   "H"="pop.example.com"        REG_SZ, with \\ and \" escaped
//   "top"=dword:0000002a         REG_DWORD
//   "P"=hex:01,02,ff             REG_BINARY
//   "X"=hex(2):25,00             REG_EXPAND_SZ, bytes with the trailing zero
//   "Y"=hex(7):...               any other type by its number
//
// Reading also accepts blank lines, lines starting with ';', CR LF line ends,
// spaces around '=' and between hex bytes, either case of hex digits, a "@"
// for the unnamed value, and hex lists continued over lines with a trailing
// backslash. A value line may end in a comment ("H"="x" ; note). Comment and
// blank lines are kept in the tree and written back where they were, so a
// file a person annotated keeps its notes across saves; a file this program
// wrote comes back byte for byte. Parse throws ERegistryFileDamaged naming the
// source and the line. Both take time in proportion to the text's length.
class TRegistryTextFormat {
public:
    static TRegistryTree Parse(std::string_view text, const std::string& rootName, const std::string& sourceName);
    static std::string Format(const TRegistryTree& tree, const std::string& rootName);
};
