/*
 * Builds an ODT package by giving the generator one handler per XML stream, with each handler
 * writing its own zip entry. The calls must go in order: construct the package, attach it to the
 * generator, let the document run, then finish.
 */
#include "odt_package.h"

#include <optional>
#include <string>
#include <utility>

#include "xml_elements.h"

namespace en4::converter {

namespace {

// The streams of the package and the entries they go into.
constexpr std::pair<OdfStreamType, const char *> kStreams[] = {
    {ODF_MANIFEST_XML, "META-INF/manifest.xml"},
    {ODF_CONTENT_XML, "content.xml"},
    {ODF_STYLES_XML, "styles.xml"},
    {ODF_META_XML, "meta.xml"},
};

}  // namespace

// One stream of the package: an entry written as XML from the generator's
// elements.
class OdtPackage::Stream final : public OdfDocumentHandler {
 public:
  Stream(ZipPackage &zip, std::string name) : zip_(zip), name_(std::move(name)) {}

  // The writer exists only between startDocument and endDocument; elements and text arriving
  // outside that span are dropped.
  void startDocument() override {
    zip_.startEntry(name_);
    xml_.emplace(zip_.stream());
  }
  void endDocument() override { xml_.reset(); }
  void startElement(const char *name, const librevenge::RVNGPropertyList &attributes) override {
    if (xml_) xml_->startElement(name, attributes);
  }
  void endElement(const char *name) override {
    if (xml_) xml_->endElement(name);
  }
  void characters(const librevenge::RVNGString &text) override {
    if (xml_) xml_->text(std::string_view(text.cstr(), text.size()));
  }

 private:
  ZipPackage &zip_;
  std::string name_;
  std::optional<XmlWriter> xml_;
};

OdtPackage::OdtPackage(std::ostream &out, Stamp modified) : zip_(out, modified) {
  // OpenDocument wants the media type as the first entry, uncompressed, so it is added before any
  // stream can start.
  zip_.addStored("mimetype", kOdtMediaType);
}

OdtPackage::~OdtPackage() = default;

// The generator receives bare pointers while streams_ keeps ownership, so this package must
// outlive the generator's use of them.
void OdtPackage::attach(OdtGenerator &generator) {
  for (const auto &[type, name] : kStreams) {
    streams_.push_back(std::make_unique<Stream>(zip_, name));
    generator.addDocumentHandler(streams_.back().get(), type);
  }
}

void OdtPackage::finish() {
  for (const auto &[type, name] : kStreams) {
    // Checked before the archive is completed, so a document that never started one of the four
    // streams throws instead of finishing.
    if (!zip_.hasEntry(name)) throw PackageError(std::string("the document gave no ") + name);
  }
  zip_.finish();
}

}  // namespace en4::converter
