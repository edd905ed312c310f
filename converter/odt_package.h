// An OpenDocument text package of libodfgen's: the streams its ODT
// generator writes, put into a zip with the `mimetype` entry first and stored
// uncompressed, then META-INF/manifest.xml, content.xml, styles.xml and
// meta.xml in the order the generator writes them.
#pragma once

#include <ctime>
#include <libodfgen/libodfgen.hxx>
#include <memory>
#include <ostream>
#include <vector>

#include "zip_package.h"

namespace en4::converter {

class OdtPackage {
 public:
  // Writes into `out`; `modified`: the time the zip entries carry.
  OdtPackage(std::ostream &out, Stamp modified);
  ~OdtPackage();
  OdtPackage(const OdtPackage &) = delete;
  OdtPackage &operator=(const OdtPackage &) = delete;

  // Has `generator` write its streams into this package; it must not
  // outlive the package.
  void attach(OdtGenerator &generator);

  // Ends the package once the generator's document ended. Throws
  // PackageError.
  void finish();

 private:
  class Stream;

  ZipPackage zip_;
  std::vector<std::unique_ptr<Stream>> streams_;
};

}  // namespace en4::converter
