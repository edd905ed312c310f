// The manifest's parts: SHA-256 against the standard test vectors, the
// records' JSON, appending to a manifest that exists, and reading back what
// earlier runs made.
#include "manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "output.h"
#include "run_en4.h"
#include "sha256.h"

namespace en4::converter {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::TempDir;
using test::writeText;

// The one-call digest that the test of pieces takes as its reference, so the standard vectors must
// hold for that comparison to mean anything. The object is finished before hex() formats what it
// returned.
std::string sha256Of(std::string_view data) {
  Sha256 sha;
  sha.update(data);
  return Sha256::hex(sha.finish());
}

TEST(Sha256, GivesTheStandardDigests) {
  const struct {
    std::string input;
    const char *digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rstnopq"
       "rstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The message gives the input's length instead of its text, since one input is a million
  // characters long.
  for (const auto &c : cases) EXPECT_EQ(sha256Of(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(Sha256, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  std::string data;
  // Seven times i alone repeats after 256 bytes, which is four SHA-256 blocks. The slowly growing
  // i / 13 shifts each round, so a block taken twice or out of order changes the digest.
  for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 7 + i / 13);
  const std::string whole = sha256Of(data);
  // The sizes cut the 64-byte blocks in different places: 63 leaves a block one byte short, 64
  // fills it, 65 runs one over, and 127 spans a block and most of the next.
  for (const std::size_t piece : {1u, 55u, 56u, 63u, 64u, 65u, 127u}) {
    Sha256 sha;
    // substr() clips the last piece: with pieces of 127, the one at 889 has only 111 bytes left.
    for (std::size_t at = 0; at < data.size(); at += piece)
      sha.update(std::string_view(data).substr(at, piece));
    EXPECT_EQ(Sha256::hex(sha.finish()), whole) << "pieces of " << piece;
  }
  TempDir dir;
  writeText(dir / "f", data);
  const std::optional<FileDigest> file = digestFile((dir / "f").string());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size, data.size());
  EXPECT_EQ(file->sha256, whole);
  EXPECT_FALSE(digestFile((dir / "missing").string()));
}

TEST(Manifest, RecordsAreOneLineOfJsonEach) {
  // The name holds a quote, a backslash, a newline, a tab and a control byte, which JSON strings
  // cannot carry unescaped.
  Record full{"docs/a \"quoted\"\\\n\t\x01.en4",
              FileDigest{12, std::string(64, 'f')},
              Status::Damaged,
              "out/a.txt",
              "the record at offset 26 runs past the end of the file",
              0.25};
  Record bare{"caf\xc3\xa9/\xff\xfe.en4", std::nullopt, Status::Failed, std::nullopt, "No such file", 0};
  for (const Record &r : {full, bare}) {
    const std::string line = recordLine(r);
    ASSERT_EQ(line.back(), '\n');
    // The newline inside the name must come out escaped. A raw one would split the record, and a
    // manifest is read as one record to a line.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
    const nlohmann::json j = nlohmann::json::parse(line);
    EXPECT_EQ(j.at("type"), "document");
    EXPECT_EQ(j.at("status"), statusName(r.status));
    // The error is dereferenced unchecked, so a record added to this loop needs one.
    EXPECT_EQ(j.at("error"), *r.error);
    EXPECT_DOUBLE_EQ(j.at("seconds").get<double>(), r.seconds);
  }
  const nlohmann::json f = nlohmann::json::parse(recordLine(full));
  EXPECT_EQ(f.at("input"), full.input);
  EXPECT_EQ(f.at("size"), 12);
  EXPECT_EQ(f.at("sha256"), std::string(64, 'f'));
  EXPECT_EQ(f.at("output"), "out/a.txt");
  // Bytes that are no UTF-8 become U+FFFD; the rest is kept.
  const nlohmann::json b = nlohmann::json::parse(recordLine(bare));
  EXPECT_EQ(b.at("input"), "caf\xc3\xa9/\xef\xbf\xbd\xef\xbf\xbd.en4");
  // at() throws for an absent key, so these lines also require that a missing value is written as
  // null and not left out.
  EXPECT_TRUE(b.at("size").is_null());
  EXPECT_TRUE(b.at("sha256").is_null());
  EXPECT_TRUE(b.at("output").is_null());

  const nlohmann::json format = nlohmann::json::parse(formatLine("1.2.3"));
  // Comparing parsed objects leaves the order of the keys free.
  EXPECT_EQ(format, nlohmann::json::parse(R"({"type":"format","format":"en4-manifest","version":"1.2.3"})"));
}

TEST(Manifest, AnExistingManifestIsAppendedToAndAnythingElseIsRefused) {
  TempDir dir;
  const fs::path path = dir / "m.jsonl";
  const Record a{"a.en4", FileDigest{1, std::string(64, '1')}, Status::Converted, "out/a.txt", std::nullopt,
                 1};
  { ManifestWriter(path, "1").write(a); }
  // A run killed in the middle of a line (a full disk) leaves a torn line,
  // which the next run drops.
  writeText(path, readText(path) + R"({"type":"document","inp)");
  { ManifestWriter(path, "2").write(a); }
  // Each run opens with a format line of its own, so both versions stay in the file. The torn tail
  // is gone, and the first run's lines are untouched.
  EXPECT_EQ(readText(path), formatLine("1") + recordLine(a) + formatLine("2") + recordLine(a));

  writeText(dir / "letter.txt", "Dear Sir,\n");
  EXPECT_THROW(ManifestWriter(dir / "letter.txt", "1"), OutputError);
  EXPECT_EQ(readText(dir / "letter.txt"), "Dear Sir,\n");
  EXPECT_THROW(ManifestWriter(dir / "no/such/folder/m.jsonl", "1"), OutputError);
  // Writes to this Linux device fail with ENOSPC. The error has to come from making the writer,
  // before a record is handed to it.
  if (fs::exists("/dev/full")) {
    EXPECT_THROW(ManifestWriter("/dev/full", "1"), OutputError);
  }
}

TEST(Manifest, EarlierRunsKnowTheLastOutputMadeOfEachInput) {
  TempDir dir;
  const fs::path path = dir / "m.jsonl";
  // The digest tells which run a remembered entry came from: one for the first, two for the
  // second.
  const std::string one(64, '1'), two(64, '2');
  {
    ManifestWriter w(path, "1");
    w.write({"a.en4", FileDigest{1, one}, Status::Converted, "out/a.txt", std::nullopt, 0});
    // A damaged document counts as an earlier result because it has an output; d.en4 below has
    // none and is not remembered.
    w.write({"b.en4", FileDigest{2, one}, Status::Damaged, "out/b.txt", "damage", 0});
    w.write({"c.en4", FileDigest{3, one}, Status::Converted, "out/c.txt", std::nullopt, 0});
    w.write({"d.en4", FileDigest{4, one}, Status::NotADocument, std::nullopt, "not a document", 0});
  }
  {
    ManifestWriter w(path, "1");
    w.write({"a.en4", FileDigest{5, two}, Status::Converted, "out/a.txt", std::nullopt, 0});
    // Skips and failures leave the output an earlier run made.
    w.write({"c.en4", FileDigest{6, two}, Status::Skipped, "out/c.txt", std::nullopt, 0});
    w.write({"c.en4", std::nullopt, Status::Failed, std::nullopt, "gone", 0});
  }
  const EarlierRuns runs = EarlierRuns::read(path);
  ASSERT_NE(runs.find("a.en4"), nullptr);
  EXPECT_EQ(runs.find("a.en4")->sha256, two);
  EXPECT_EQ(runs.find("a.en4")->size, 5u);
  ASSERT_NE(runs.find("b.en4"), nullptr);
  EXPECT_EQ(runs.find("b.en4")->output, "out/b.txt");
  ASSERT_NE(runs.find("c.en4"), nullptr);
  // The skip carried digest two and the same output path, yet the entry keeps digest one, that of
  // the content out/c.txt was really made from.
  EXPECT_EQ(runs.find("c.en4")->sha256, one);
  EXPECT_EQ(runs.find("d.en4"), nullptr);

  // A manifest that does not exist yet means no earlier runs, while an existing file of another
  // kind is an error.
  EXPECT_EQ(EarlierRuns::read(dir / "none.jsonl").find("a.en4"), nullptr);
  writeText(dir / "letter.txt", "Dear Sir,\n");
  EXPECT_THROW(EarlierRuns::read(dir / "letter.txt"), OutputError);
}

}  // namespace
}  // namespace en4::converter
