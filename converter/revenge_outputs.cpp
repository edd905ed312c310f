#include "revenge_outputs.h"

#include <fmt/format.h>
#include <libepubgen/libepubgen.h>
#include <librevenge-generators/librevenge-generators.h>

#include <cstdint>
#include <ctime>
#include <libodfgen/libodfgen.hxx>
#include <string>
#include <string_view>

#include "book_identity.h"
#include "en4/host/paragraphs.h"
#include "en4/revenge/document.h"
#include "epub_package.h"
#include "odt_package.h"

namespace en4::converter {

namespace {

// A generator and what makes its finished document into bytes.
class Target {
 public:
  virtual ~Target() = default;
  virtual librevenge::RVNGTextInterface &document() = 0;
  // Ends the output once the document ended.
  virtual void finish() = 0;
};

class OdtTarget final : public Target {
 public:
  OdtTarget(std::ostream &out, Stamp packaged) : package_(out, packaged) { package_.attach(generator_); }
  librevenge::RVNGTextInterface &document() override { return generator_; }
  void finish() override { package_.finish(); }

 private:
  OdtPackage package_;
  OdtGenerator generator_;
};

// libepubgen's EPUB 3 generator, with two changes:
//  - it can take the metadata only once its document has started, so
//    metadata given before that waits for it;
//  - it shows a date or time field as "#": a field shows its text instead;
//  - the book's identifier and modification time, which it would make from
//    a random number and the clock, are made from the book's title and text
//    and from `modified`, so the same conversion gives the same book.
class EpubGenerator final : public libepubgen::EPUBTextGenerator {
 public:
  EpubGenerator(libepubgen::EPUBPackage &package, std::time_t modified)
      : EPUBTextGenerator(&package, 30), modified_(modified) {}

  void setDocumentMetaData(const librevenge::RVNGPropertyList &metadata) override {
    metadata_ = metadata;
    if (const librevenge::RVNGProperty *title = metadata["dc:title"]) digest_.add(title->getStr().cstr());
    if (started_) EPUBTextGenerator::setDocumentMetaData(metadata_);
  }
  void startDocument(const librevenge::RVNGPropertyList &properties) override {
    EPUBTextGenerator::startDocument(properties);
    started_ = true;
    EPUBTextGenerator::setDocumentMetaData(metadata_);
  }
  void insertText(const librevenge::RVNGString &text) override {
    digest_.add(std::string_view(text.cstr(), text.size()));
    EPUBTextGenerator::insertText(text);
  }
  void insertField(const librevenge::RVNGPropertyList &field) override {
    if (const librevenge::RVNGProperty *shown = field["librevenge:field-content"]) {
      insertText(shown->getStr());
    } else {
      EPUBTextGenerator::insertField(field);
    }
  }
  void endDocument() override {
    metadata_.insert("dc:identifier", ("urn:uuid:" + digest_.uuid()).c_str());
    metadata_.insert("dc:date", utcTime(modified_).c_str());
    EPUBTextGenerator::setDocumentMetaData(metadata_);
    EPUBTextGenerator::endDocument();
  }

 private:
  std::time_t modified_;
  bool started_ = false;
  librevenge::RVNGPropertyList metadata_;
  BookDigest digest_;
};

class EpubTarget final : public Target {
 public:
  EpubTarget(std::ostream &out, Stamp packaged, const std::string &title)
      : package_(out, packaged, title), generator_(package_, packaged.when) {}
  librevenge::RVNGTextInterface &document() override { return generator_; }
  void finish() override { package_.finish(); }

 private:
  EpubPackage package_;
  EpubGenerator generator_;
};

// librevenge's text and HTML generators, which write into a string.
template <typename Generator>
class StringTarget final : public Target {
 public:
  explicit StringTarget(std::ostream &out) : out_(out) {}
  librevenge::RVNGTextInterface &document() override { return generator_; }
  void finish() override { out_.write(result_.cstr(), static_cast<std::streamsize>(result_.size())); }

 private:
  std::ostream &out_;
  librevenge::RVNGString result_;
  Generator generator_{result_};
};

std::unique_ptr<Target> makeTarget(RevengeOutput kind, std::ostream &out, Stamp packaged,
                                   const std::string &title) {
  switch (kind) {
    case RevengeOutput::Odt: return std::make_unique<OdtTarget>(out, packaged);
    case RevengeOutput::Epub: return std::make_unique<EpubTarget>(out, packaged, title);
    case RevengeOutput::Text: return std::make_unique<StringTarget<librevenge::RVNGTextTextGenerator>>(out);
    case RevengeOutput::Html: return std::make_unique<StringTarget<librevenge::RVNGHTMLTextGenerator>>(out);
  }
  throw std::logic_error("no such output");
}

// The document's events into a target, whose bytes go out once it ends.
class TargetEvents final : public host::DocumentEvents {
 public:
  TargetEvents(std::unique_ptr<Target> target, const revenge::Options &options)
      : target_(std::move(target)), events_(revenge::makeRevengeEvents(target_->document(), options)) {}

  void startDocument(const host::DocumentProperties &document) override { events_->startDocument(document); }
  void endDocument() override {
    events_->endDocument();
    target_->finish();
  }
  void openParagraph(const host::ParagraphProperties &paragraph) override {
    events_->openParagraph(paragraph);
  }
  void closeParagraph() override { events_->closeParagraph(); }
  void openSpan(const host::SpanProperties &span) override { events_->openSpan(span); }
  void closeSpan() override { events_->closeSpan(); }
  void insertText(std::string_view utf8) override { events_->insertText(utf8); }
  void insertTab() override { events_->insertTab(); }
  void insertField(host::FieldKind kind, std::string_view shown) override {
    events_->insertField(kind, shown);
  }
  void insertPageBreak() override { events_->insertPageBreak(); }

 private:
  std::unique_ptr<Target> target_;
  std::unique_ptr<host::DocumentEvents> events_;
};

}  // namespace

std::unique_ptr<host::Sink> makeRevengeSink(RevengeOutput kind, std::ostream &out,
                                            const host::DocumentOptions &given, Stamp packaged) {
  host::DocumentOptions options = given;
  options.title = host::validUtf8(given.title);  // a title made from a file's name need not be UTF-8
  revenge::Options revengeOptions;
  revengeOptions.encoding = options.encoding;
  switch (options.fields) {
    case host::DocumentOptions::Fields::Now: revengeOptions.fields = revenge::Options::Fields::Now; break;
    case host::DocumentOptions::Fields::Placeholder:
      revengeOptions.fields = revenge::Options::Fields::Placeholder;
      break;
    case host::DocumentOptions::Fields::NowInUtc:
      revengeOptions.fields = revenge::Options::Fields::NowInUtc;
      break;
  }
  revengeOptions.now = options.now;
  revengeOptions.title = options.title;
  auto events =
      std::make_unique<TargetEvents>(makeTarget(kind, out, packaged, revengeOptions.title), revengeOptions);
  return host::makeParagraphSink(std::move(events), options);
}

}  // namespace en4::converter
