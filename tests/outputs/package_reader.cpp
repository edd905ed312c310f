/*
 * Copies a zip archive's entries into memory through libzip, so that lookups need no open archive.
 * XML text is then extracted by plain string search, without a parser: characters between an
 * element's tags are gathered, some inner tags become white space, and entities are decoded last.
 */
#include "package_reader.h"

#include <zip.h>

#include <memory>
#include <stdexcept>

namespace en4::test {

// With duplicate names the first entry in archive order wins.
std::optional<std::string> Package::entry(const std::string &name) const {
  for (const PackageEntry &e : entries) {
    if (e.name == name) return e.data;
  }
  return std::nullopt;
}

Package readPackage(const std::filesystem::path &path) {
  int err = 0;
  // The deleter closes the archive on a throw too; each entry's handle is declared later, so it
  // closes first.
  std::unique_ptr<zip_t, int (*)(zip_t *)> zip(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err),
                                               zip_close);
  if (!zip)
    throw std::runtime_error(path.string() + ": not a zip archive (libzip error " + std::to_string(err) +
                             ")");
  Package package;
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    if (zip_stat_index(zip.get(), index, 0, &st) != 0)
      throw std::runtime_error(path.string() + ": bad entry");
    PackageEntry entry;
    entry.name = st.name;
    entry.stored = st.comp_method == ZIP_CM_STORE;
    entry.hasExtraField = zip_file_extra_fields_count(zip.get(), index, ZIP_FL_LOCAL | ZIP_FL_CENTRAL) > 0;
    std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> file(zip_fopen_index(zip.get(), index, 0), zip_fclose);
    if (!file) throw std::runtime_error(path.string() + ": cannot open " + entry.name);
    entry.data.resize(st.size);
    if (zip_fread(file.get(), entry.data.data(), st.size) != static_cast<zip_int64_t>(st.size)) {
      throw std::runtime_error(path.string() + ": cannot read " + entry.name);
    }
    char extra;
    // One byte past the stated size must give 0: more data gives 1, a failed check -1.
    if (zip_fread(file.get(), &extra, 1) != 0) {  // reaching the end checks the CRC
      throw std::runtime_error(path.string() + ": " + entry.name + " is damaged");
    }
    package.entries.push_back(std::move(entry));
  }
  return package;
}

namespace {

// A single pass, so "&amp;lt;" becomes "&lt;" and not "<". Names outside the five, numeric
// references included, stay as written.
std::string decodeEntities(const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const std::size_t end = text.find(';', i);
    const std::string name = text.substr(i + 1, end - i - 1);
    if (name == "amp")
      out += '&';
    else if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else
      out += "&" + name + ";";
    i = end;
  }
  return out;
}

}  // namespace

std::vector<std::string> elementTexts(const std::string &xml, const std::string &element) {
  std::vector<std::string> texts;
  const std::string open = "<" + element;
  for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
    const char after = xml[at + open.size()];
    // The search also hits longer names: "<text:p" matches "<text:page-number", which the next
    // character rules out.
    if (after != '>' && after != ' ' && after != '/') continue;
    const std::size_t tagEnd = xml.find('>', at);
    // An empty element still yields a string, keeping results in step with the elements.
    if (xml[tagEnd - 1] == '/') {
      texts.emplace_back();
      continue;
    }
    const std::size_t close = xml.find("</" + element + ">", tagEnd);
    std::string inner;
    for (std::size_t i = tagEnd + 1; i < close; ++i) {
      if (xml[i] != '<') {
        inner += xml[i];
        continue;
      }
      const std::size_t end = xml.find('>', i);
      const std::string tag = xml.substr(i + 1, end - i - 1);
      // A closing tag starts with '/', so its name is empty and "</br>" adds no second line break.
      const std::string name = tag.substr(0, tag.find_first_of(" /"));
      if (name == "text:tab") inner += '\t';
      if (name == "text:line-break" || name == "br") inner += '\n';
      if (name == "text:s") {
        // The 8 skips text:c=" and stoul stops at the closing quote, so a count of 3 adds three
        // spaces; without the attribute it is one.
        const std::size_t count = tag.find("text:c=\"");
        inner.append(count == std::string::npos ? 1 : std::stoul(tag.substr(count + 8)), ' ');
      }
      i = end;
    }
    // Decoded only after the tags are gone, or an escaped "&lt;" would be taken for markup.
    texts.push_back(decodeEntities(inner));
  }
  return texts;
}

}  // namespace en4::test
