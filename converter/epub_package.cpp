/*
 * Streams the files that libepubgen's generator hands over, one at a time, into zip entries. An
 * open call starts an entry and sets file_, the insert calls append to it, and the close call lets
 * it go; XML files go through xml_ on the same stream. finish comes last, after the generator has
 * delivered everything.
 */
#include "epub_package.h"

#include <string>

namespace en4::converter {

EpubPackage::EpubPackage(std::ostream &out, Stamp modified, std::string title)
    : zip_(out, modified), title_(std::move(title)) {
  if (title_.empty()) title_ = "Document";
  // Added at construction, so it precedes whatever the generator sends.
  zip_.addStored("mimetype", kEpubMediaType);
}

std::ostream *EpubPackage::open(const char *name) {
  // The previous file's writer is dropped before another entry starts, even if its close call did
  // not come.
  xml_.reset();
  file_ = nullptr;
  // For `mimetype` file_ stays null, which turns the insert calls that follow into no-ops and
  // avoids a second entry.
  if (std::string_view(name) != "mimetype") {
    zip_.startEntry(name);
    file_ = &zip_.stream();
  }
  return file_;
}

void EpubPackage::finish() {
  if (!zip_.hasEntry("META-INF/container.xml"))
    throw PackageError("the document gave no META-INF/container.xml");
  zip_.finish();
}

void EpubPackage::openXMLFile(const char *name) {
  const std::string_view file(name);
  // Only pages get a title added; other XML files, such as an .opf, pass through unchanged.
  page_ = file.size() >= 6 && file.substr(file.size() - 6) == ".xhtml";
  if (std::ostream *out = open(name)) xml_.emplace(*out);
}

void EpubPackage::openElement(const char *name, const librevenge::RVNGPropertyList &attributes) {
  if (!xml_) return;
  const std::string_view element(name);
  if (page_ && element == "head") inHead_ = true, headHasTitle_ = false;
  // Only a title inside the head counts, so one in an SVG image in the body does not.
  if (inHead_ && element == "title") headHasTitle_ = true;
  xml_->startElement(name, attributes);
}

void EpubPackage::closeElement(const char *name) {
  if (!xml_) return;
  // Every XHTML page has a title in its head.
  if (inHead_ && std::string_view(name) == "head") {
    inHead_ = false;
    // The missing title is written before the head's end tag, while the head is still the open
    // element.
    if (!headHasTitle_) {
      xml_->startElement("title", librevenge::RVNGPropertyList());
      xml_->text(title_);
      xml_->endElement("title");
    }
  }
  xml_->endElement(name);
}

void EpubPackage::insertCharacters(const librevenge::RVNGString &characters) {
  if (xml_) xml_->text(std::string_view(characters.cstr(), characters.size()));
}

void EpubPackage::closeXMLFile() {
  xml_.reset();
  file_ = nullptr;
}

void EpubPackage::openCSSFile(const char *name) { open(name); }

void EpubPackage::insertRule(const librevenge::RVNGString &selector,
                             const librevenge::RVNGPropertyList &properties) {
  if (file_ == nullptr) return;
  *file_ << selector.cstr() << " {\n";
  librevenge::RVNGPropertyList::Iter i(properties);
  for (i.rewind(); i.next();) {
    // Nested property lists have no form as a CSS declaration and are passed over, as are keys
    // without a value.
    if (i.child() == nullptr && i() != nullptr)
      *file_ << "  " << i.key() << ": " << i()->getStr().cstr() << ";\n";
  }
  *file_ << "}\n";
}

void EpubPackage::closeCSSFile() { file_ = nullptr; }

void EpubPackage::openBinaryFile(const char *name) { open(name); }

void EpubPackage::insertBinaryData(const librevenge::RVNGBinaryData &data) {
  if (file_ != nullptr && data.size() > 0) {
    file_->write(reinterpret_cast<const char *>(data.getDataBuffer()),
                 static_cast<std::streamsize>(data.size()));
  }
}

void EpubPackage::closeBinaryFile() { file_ = nullptr; }

void EpubPackage::openTextFile(const char *name) { open(name); }

void EpubPackage::insertText(const librevenge::RVNGString &characters) {
  if (file_ != nullptr) file_->write(characters.cstr(), static_cast<std::streamsize>(characters.size()));
}

void EpubPackage::insertLineBreak() {
  if (file_ != nullptr) *file_ << '\n';
}

void EpubPackage::closeTextFile() { file_ = nullptr; }

}  // namespace en4::converter
