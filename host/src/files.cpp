#include "en4/host/files.h"

#include <system_error>

namespace en4::host {

HostFile::HostFile(std::string directory) : record_{}, directory_(std::move(directory)) {}
HostFile::~HostFile() = default;
std::unique_ptr<HostFile> HostFile::openPath(const std::string &path) {
  throw std::system_error(std::make_error_code(std::errc::function_not_supported), path);
}
std::unique_ptr<HostFile> HostFile::fromMemory(std::vector<std::uint8_t>, std::string) { return nullptr; }
HostFile *HostFile::fromBlockFile(BlockFile *) { return nullptr; }

}  // namespace en4::host
