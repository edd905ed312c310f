#include "host_test_support.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "en4/host/driver.h"
#include "en4/host/trace.h"

namespace en4::hosttest {

namespace {

std::string fromEnvironment(const char *name) {
  const char *value = std::getenv(name);
  // An empty value counts as unset: the test is marked failed but runs on with an empty string.
  if (value == nullptr || *value == '\0') {
    ADD_FAILURE() << name << " is not set; run the tests through ctest";
    return {};
  }
  return value;
}

void *fakeSymbol(const char *name) {
  // Opened once and never closed. Loading the same file again yields the same image, so a mode set
  // here also reaches a Filter made from that path.
  static void *handle = dlopen(fakeFilterPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    throw std::runtime_error(std::string("cannot load the stand-in filter: ") + dlerror());
  void *symbol = dlsym(handle, name);
  if (symbol == nullptr) throw std::runtime_error(std::string("the stand-in filter lacks ") + name);
  return symbol;
}

}  // namespace

std::string filterPath() { return fromEnvironment("EN4_FILTER"); }
std::string fakeFilterPath() { return EN4_FAKE_FILTER; }
std::string noEntryPath() { return EN4_NO_ENTRY_LIB; }

void Fake::setMode(int mode) { reinterpret_cast<void (*)(int)>(fakeSymbol("FakeSetMode"))(mode); }
void Fake::note(const char *line) { reinterpret_cast<void (*)(const char *)>(fakeSymbol("FakeNote"))(line); }
std::vector<std::string> Fake::log() {
  return lines(reinterpret_cast<const char *(*)()>(fakeSymbol("FakeLog"))());
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // A final newline adds no extra entry: "a\n\nb\n" gives "a", "", "b", and empty text gives none.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string traceOf(const std::vector<std::uint8_t> &document) {
  // Loaded on the first call and shared by later ones, so changing EN4_FILTER afterwards has no
  // effect here.
  static const host::Filter filter(filterPath());
  auto file = host::HostFile::fromMemory(document);
  std::ostringstream out;
  auto sink = host::makeTraceSink(out);
  host::DriveResult result = host::drive(filter, *file, *sink);
  EXPECT_EQ(result.status, host::DriveResult::Status::Converted) << result.message;
  return out.str();
}

}  // namespace en4::hosttest
