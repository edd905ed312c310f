#include "en4/host/filter.h"

namespace en4::host {

LoadError::LoadError(const std::string &path, const std::string &reason)
    : std::runtime_error("cannot load the filter library " + path + ": " + reason), path_(path) {}

Filter::Filter(const std::string &libraryPath) : path_(libraryPath) {
  throw LoadError(path_, "not built yet");
}
Filter::~Filter() = default;
Filter::Filter(Filter &&other) noexcept = default;
Filter &Filter::operator=(Filter &&other) noexcept = default;
std::string Filter::defaultPath() { return "libvs_en4.so"; }
std::string Filter::formatName() const { return {}; }
std::uint32_t Filter::saveSize() const { return 0; }
std::uint32_t Filter::streamDataSize() const { return 0; }
std::uint32_t Filter::info16(std::uint32_t) const { return 0; }

}  // namespace en4::host
