// Reading back the zip packages en4 writes (ODT, EPUB), through libzip: each
// entry's name, compression method and bytes, in the archive's order. Every
// entry is read to its end, so a damaged archive or entry (CRC) is found.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace en4::test {

struct PackageEntry {
  std::string name;
  bool stored = false;  // not compressed
  bool hasExtraField = false;
  std::string data;
};

struct Package {
  std::vector<PackageEntry> entries;
  // The entry's bytes; nullopt when there is none of that name.
  std::optional<std::string> entry(const std::string &name) const;
};

// Throws std::runtime_error naming what is wrong.
Package readPackage(const std::filesystem::path &path);

// The text of the XML elements named `element` (e.g. "text:p"), one string
// per element, entities decoded. Of the elements inside, tabs (text:tab),
// spaces (text:s) and line breaks (text:line-break, br) become characters;
// the markup of others is left out.
std::vector<std::string> elementTexts(const std::string &xml, const std::string &element);

}  // namespace en4::test
