// An EPUB container of libepubgen's: the files its EPUB generator makes, in
// a zip whose first entry is `mimetype`, stored uncompressed.
#pragma once

#include <libepubgen/libepubgen.h>

#include <ctime>
#include <optional>
#include <ostream>
#include <string>

#include "xml_elements.h"
#include "zip_package.h"

namespace en4::converter {

class EpubPackage final : public libepubgen::EPUBPackage {
 public:
  // Writes into `out`; `modified`: the time the zip entries carry; `title`:
  // the title of the pages whose head has none.
  EpubPackage(std::ostream &out, Stamp modified, std::string title);

  // Ends the container once the generator's document ended. Throws
  // PackageError.
  void finish();

  void openXMLFile(const char *name) override;
  void openElement(const char *name, const librevenge::RVNGPropertyList &attributes) override;
  void closeElement(const char *name) override;
  void insertCharacters(const librevenge::RVNGString &characters) override;
  void closeXMLFile() override;

  void openCSSFile(const char *name) override;
  void insertRule(const librevenge::RVNGString &selector,
                  const librevenge::RVNGPropertyList &properties) override;
  void closeCSSFile() override;

  void openBinaryFile(const char *name) override;
  void insertBinaryData(const librevenge::RVNGBinaryData &data) override;
  void closeBinaryFile() override;

  void openTextFile(const char *name) override;
  void insertText(const librevenge::RVNGString &characters) override;
  void insertLineBreak() override;
  void closeTextFile() override;

 private:
  // The stream of the file being written; null between files, and for a
  // `mimetype` of the generator's, which the container already has.
  std::ostream *open(const char *name);

  ZipPackage zip_;
  std::ostream *file_ = nullptr;
  std::optional<XmlWriter> xml_;
  std::string title_;
  bool page_ = false;  // the XML file is an XHTML page
  bool inHead_ = false, headHasTitle_ = false;
};

}  // namespace en4::converter
