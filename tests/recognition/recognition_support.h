// Runs the two consumers of the recognition entries on files: file(1) with
// our magic, and GIO over a scratch MIME database that holds our entry.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace en4::test {

// What file(1) prints for our documents, and the MIME type of both entries.
inline constexpr char kDescription[] = "Enable Word Processor 4.x document";
inline constexpr char kMimeType[] = "application/x-enable-wp4";

// Runs `command` through the shell; returns its standard output and stores
// its exit status in `status` when given.
std::string RunShell(const std::string &command, int *status = nullptr);
// The word in single quotes for the shell.
std::string Quote(const std::string &word);
void WriteBytes(const std::filesystem::path &path, const std::vector<unsigned char> &bytes);

// A MIME database made by update-mime-database from the system's base
// definitions and our entry alone, and the environment that makes GIO (and
// xdg-mime, through GIO) read it and nothing else.
class MimeDatabase {
 public:
  MimeDatabase();
  MimeDatabase(const MimeDatabase &) = delete;
  MimeDatabase &operator=(const MimeDatabase &) = delete;
  // Points XDG_DATA_DIRS and XDG_DATA_HOME of this process and its children
  // at the database, and makes xdg-mime take the GNOME path (gio info).
  void Use() const;

 private:
  TempDir dir_;
};

// The lines of `text`.
std::vector<std::string> Lines(const std::string &text);

}  // namespace en4::test
