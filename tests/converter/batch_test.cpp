// Batches with -o: many documents and folders on a pool of workers, outputs
// complete or absent, failures listed at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <regex>

#include "run_en4.h"

namespace en4::test {
namespace {

namespace fs = std::filesystem;

// Builds a regular expression, not literal text, so the parentheses around the seconds are escaped
// and any duration fits. It suits batches in which nothing was skipped and no file was a
// non-document, because those counts stand between the two numbers here; tests that expect them
// spell out their own pattern. Callers use regex_match, which must cover the whole of stderr, so
// expected failure lines go in front: with (1, 1) the tail matches "en4: 1 converted, 1 failed
// (0.4 s)" and its newline.
std::string summaryPattern(int converted, int failed) {
  return "en4: " + std::to_string(converted) + " converted, " + std::to_string(failed) +
         " failed \\([0-9.]+ s\\)\n";
}

// Compares three routes to the same bytes: eight workers, one worker, and single conversions to
// standard output. The eight-worker tree is the reference that the other two are held against.
TEST(Batch, ManyDocumentsInParallelGiveTheBytesOfOneByOne) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) {
    // Spreads the documents over 15 folders, five by three; i = 7 gives g2/s1/doc7. The running
    // number alone keeps the names apart, so no two inputs compete for one output.
    const std::string rel =
        "g" + std::to_string(i % 5) + "/s" + std::to_string(i % 3) + "/doc" + std::to_string(i);
    writeBytes(dir / ("docs/" + rel + ".en4"), sampleDocument(i));
    names.push_back(rel);
  }
  const Outcome batch =
      en4({"html", "--fields", "placeholder", "-j", "8", "-o", "out", "docs"}, at(dir.path()));
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_TRUE(std::regex_match(batch.err, std::regex(summaryPattern(200, 0)))) << batch.err;

  std::vector<std::string> expected;
  for (const std::string &rel : names) expected.push_back("docs/" + rel + ".html");
  // The vectors are compared position by position. Creation order goes g0, g1, g2 and comes back
  // to g0 at i = 5, so it has to be sorted before it can equal the listing.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listFiles(dir / "out"), expected);  // and no temporary file left

  // One by one: a batch on a single worker, and a sample on standard output.
  const Outcome serial =
      en4({"html", "--fields", "placeholder", "-j", "1", "-q", "-o", "serial", "docs"}, at(dir.path()));
  ASSERT_EQ(serial.status, 0) << serial.err;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string &rel = names[i];
    const std::string parallel = readText(dir / ("out/docs/" + rel + ".html"));
    ASSERT_EQ(parallel, readText(dir / ("serial/docs/" + rel + ".html"))) << rel;
    // Samples i = 0, 25, and so on to 175, eight documents, since each single conversion starts a
    // process of its own. The comparison with the serial tree above this line still covers all
    // 200.
    if (i % 25 != 0) continue;
    const Outcome one = en4({"html", "--fields", "placeholder", "docs/" + rel + ".en4"}, at(dir.path()));
    ASSERT_EQ(one.status, 0) << rel << ": " << one.err;
    ASSERT_EQ(parallel, one.out) << rel;
  }
}

// Runs the same oversized conversion twice, into a folder and to standard output, and expects an
// ordinary failure with nothing left on disk either way. The text is certain to pass the limit:
// 4000 lines of more than 54 characters are over 216,000 bytes, against 65,536 allowed.
TEST(Batch, AFileSizeLimitFailsTheDocumentAndLeavesNothingBehind) {
  TempDir dir;
  builder::Document doc;
  for (int i = 0; i < 4000; ++i)
    doc.line("A line long enough to fill the output quickly, number " + std::to_string(i));
  writeBytes(dir / "big.en4", doc.finish());
  const long limit = 64 * 1024;

  const Outcome batch = en4({"text", "-q", "-o", "out/", "big.en4"}, at(dir.path()).withFileSizeLimit(limit));
  EXPECT_EQ(batch.status, 1) << batch.err;
  // This is the system's text for EFBIG. Passing a file size limit also raises SIGXFSZ, which by
  // default kills the process, so exit status 1 together with this message shows that the
  // converter outlived the signal and reported the failed write.
  EXPECT_NE(batch.err.find("File too large"), std::string::npos) << batch.err;
  // The run may or may not have created the folder before it failed. Both are accepted, but the
  // folder is listed only if it is there.
  if (fs::exists(dir / "out")) {
    EXPECT_EQ(listFiles(dir / "out"), std::vector<std::string>{});
  }

  // A separate folder serves as TMPDIR, so a temporary file left there by the run would be the one
  // thing in the listing below. The empty standard output checks that no first part of the text
  // was passed on before the conversion failed.
  TempDir spool;
  const Outcome one = en4({"text", "big.en4"},
                          at(dir.path()).withFileSizeLimit(limit).withEnv("TMPDIR=" + spool.path().string()));
  EXPECT_EQ(one.status, 1) << one.err;
  EXPECT_EQ(one.out, "");
  EXPECT_EQ(listFiles(spool.path()), std::vector<std::string>{});
}

// The inputs come to two documents, two files that are none (an empty file counts as such despite
// its .en4 name) and one missing path. The missing path alone makes the status 1.
TEST(Batch, GoesOnPastBadFilesAndListsThemAtTheEnd) {
  TempDir dir;
  writeBytes(dir / "docs/a.en4", sampleDocument(3));
  writeText(dir / "docs/b/notes.txt", "just some notes\n");
  writeText(dir / "docs/b/empty.en4", "");
  writeBytes(dir / "docs/c.en4", sampleDocument(4));
  const Outcome run = en4({"trace", "-j", "3", "-o", "out", "docs", "missing.en4"}, at(dir.path()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // Files found in a folder that are no documents are counted, not failed.
  EXPECT_TRUE(
      std::regex_match(run.err, std::regex("en4: missing.en4: No such file or directory\n"
                                           "en4: 2 converted, 2 not documents, 1 failed \\([0-9.]+ s\\)\n")))
      << run.err;
  EXPECT_EQ(listFiles(dir / "out"), (std::vector<std::string>{"docs/a.trace", "docs/c.trace"}));
  EXPECT_EQ(readText(dir / "out/docs/a.trace"), en4({"trace", "docs/a.en4"}, at(dir.path())).out);

  // --quiet keeps the failures and drops the summary.
  const Outcome quiet =
      en4({"trace", "--quiet", "-o", "out2", "docs/b/notes.txt", "docs/a.en4"}, at(dir.path()));
  // The same notes.txt that was merely counted when found in a folder is a failure here, because
  // it is named on the command line. The document beside it does not turn the status back to 0.
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.err, "en4: docs/b/notes.txt: not an Enable Word Processor 4.x document\n");
  const Outcome quietOk = en4({"trace", "-q", "-o", "out3/", "docs/a.en4"}, at(dir.path()));
  EXPECT_EQ(quietOk.status, 0);
  EXPECT_EQ(quietOk.err, "");
}

// The same file given twice is converted once; the repeats are named as the
// user typed them.
TEST(Batch, AFileGivenTwiceIsConvertedOnce) {
  TempDir dir;
  writeBytes(dir / "a.en4", sampleDocument(2));
  const Outcome run =
      en4({"trace", "-q", "-j", "2", "-o", "out", "a.en4", "./a.en4", "a.en4"}, at(dir.path()));
  // The repeats count as failures, so the status is 1 although the one output is written and
  // complete.
  EXPECT_EQ(run.status, 1);
  // The two messages tell the repeats apart by spelling: "./a.en4" is another path to the same
  // file, so the first spelling is quoted, while the third argument repeats the first exactly.
  EXPECT_EQ(run.err, "en4: ./a.en4: the same file as a.en4\nen4: a.en4: given twice\n");
  EXPECT_EQ(listFiles(dir / "out"), std::vector<std::string>{"a.trace"});
  EXPECT_EQ(readText(dir / "out/a.trace"), en4({"trace", "a.en4"}, at(dir.path())).out);
}

// The hand-made edit works as a marker: if it survives, the output was not rewritten, and if the
// first run's text is back, it was. The test depends on this order: convert, edit, run plainly,
// then run with --force.
TEST(Batch, AnExistingOutputIsSkippedAndReplacedOnlyWithForce) {
  TempDir dir;
  writeBytes(dir / "docs/a.en4", sampleDocument(5));
  writeBytes(dir / "docs/sub/b.en4", sampleDocument(6));
  ASSERT_EQ(en4({"text", "-o", "out", "docs"}, at(dir.path())).status, 0);
  const std::string fresh = readText(dir / "out/docs/a.txt");
  writeText(dir / "out/docs/a.txt", "edited by hand");

  const Outcome again = en4({"text", "-o", "out", "docs"}, at(dir.path()));
  // A skipped output is no failure, so a batch that converts nothing because all its outputs exist
  // still succeeds.
  EXPECT_EQ(again.status, 0);
  EXPECT_TRUE(
      std::regex_match(again.err, std::regex("en4: 0 converted, 2 skipped, 0 failed \\([0-9.]+ s\\)\n")))
      << again.err;
  EXPECT_EQ(readText(dir / "out/docs/a.txt"), "edited by hand");

  const Outcome forced = en4({"text", "--force", "-o", "out", "docs"}, at(dir.path()));
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(readText(dir / "out/docs/a.txt"), fresh);
  EXPECT_EQ(listFiles(dir / "out"), (std::vector<std::string>{"docs/a.txt", "docs/sub/b.txt"}));
}

TEST(Batch, AnOutputFolderThatCannotBeWrittenIsAClearError) {
  TempDir dir;
  writeBytes(dir / "a.en4", sampleDocument(8));
  writeText(dir / "plain", "a file where a folder should be");
  const Outcome run = en4({"text", "-o", "plain/out/", "a.en4"}, at(dir.path()));
  EXPECT_EQ(run.status, 1);
  // "plain" is a regular file, so no folder can be made beneath it and the system answers ENOTDIR.
  // The comparison is exact: the error appears once for the folder, with the path as typed, and
  // neither a line for a.en4 nor a summary follows.
  EXPECT_EQ(run.err, "en4: plain/out/: cannot create the output folder: Not a directory\n");
  EXPECT_EQ(listFiles(dir.path()), (std::vector<std::string>{"a.en4", "plain"}));

  // GTEST_SKIP returns from the test body, so all that follows is left out for root. The checks
  // above have already run, and a failure there still counts.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "running as root: folder permissions do not stop root from writing, so the read-only "
                    "output folder cases cannot be checked";
  }
  fs::create_directories(dir / "locked");
  // Read and execute without write: the folder can be entered and listed, but no file can be
  // created in it. fs::permissions replaces the whole mode unless told otherwise, so group and
  // others lose their access too.
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const Outcome locked = en4({"text", "-o", "locked", "a.en4"}, at(dir.path()));
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.err, "en4: locked: cannot write to the output folder: Permission denied\n");
  EXPECT_TRUE(fs::is_empty(dir / "locked"));

  // A read-only folder inside the output folder fails the documents bound
  // for it, and only those.
  writeBytes(dir / "docs/ro/b.en4", sampleDocument(9));
  writeBytes(dir / "docs/c.en4", sampleDocument(10));
  fs::create_directories(dir / "out/docs/ro");
  // Here the output folder itself stays writable and just the subfolder is locked, so the error
  // moves from the folder to the single document: b.en4 fails, c.en4 converts, hence the counts 1
  // and 1. Read and execute remain so that the listing at the end can still walk the tree.
  fs::permissions(dir / "out/docs/ro", fs::perms::owner_read | fs::perms::owner_exec);
  const Outcome partly = en4({"text", "-o", "out", "docs"}, at(dir.path()));
  EXPECT_EQ(partly.status, 1);
  EXPECT_TRUE(std::regex_match(
      partly.err,
      std::regex("en4: out/docs/ro/b.txt: cannot create: Permission denied\n" + summaryPattern(1, 1))))
      << partly.err;
  EXPECT_EQ(listFiles(dir / "out"), std::vector<std::string>{"docs/c.txt"});
}

TEST(Batch, AnUnreadableInputFolderIsReported) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "running as root: folder permissions do not stop root from reading, so an unreadable "
                    "folder cannot be made";
  }
  TempDir dir;
  writeBytes(dir / "docs/a.en4", sampleDocument(11));
  writeBytes(dir / "docs/private/b.en4", sampleDocument(12));
  // Without read permission the folder cannot be listed, so b.en4 is never found. The folder
  // itself is reported and counted as the one failure, next to the one conversion of a.en4.
  fs::permissions(dir / "docs/private", fs::perms::none);
  const Outcome run = en4({"text", "-o", "out", "docs"}, at(dir.path()));
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(
      std::regex_match(run.err, std::regex("en4: docs/private: Permission denied\n" + summaryPattern(1, 1))))
      << run.err;
  EXPECT_EQ(listFiles(dir / "out"), std::vector<std::string>{"docs/a.txt"});
}

TEST(Batch, InfoDescribesEveryFile) {
  TempDir dir;
  writeBytes(dir / "docs/a.en4", sampleDocument(13));
  writeText(dir / "docs/notes.txt", "notes");
  const Outcome run = en4({"info", "-q", "-o", "out", "docs"}, at(dir.path()));
  EXPECT_EQ(run.status, 0) << run.err;
  // notes.txt gets an output and the status stays 0, unlike in the conversions, where a file that
  // is no document yields nothing. For info, such a file is something to describe.
  EXPECT_EQ(listFiles(dir / "out"), (std::vector<std::string>{"docs/a.info", "docs/notes.info"}));
  EXPECT_EQ(readText(dir / "out/docs/a.info"), en4({"info", "docs/a.en4"}, at(dir.path())).out);
  // rfind with position 0 can match only at the very start, so this is a prefix test. The path in
  // the line is the one found by walking the folder, relative to the working directory.
  EXPECT_EQ(readText(dir / "out/docs/a.info").rfind("file: docs/a.en4\n", 0), 0u);
}

TEST(Batch, AnInterruptedBatchLeavesNoTemporaryFile) {
  TempDir dir;
  for (int i = 0; i < 3; ++i) writeBytes(dir / ("docs/d" + std::to_string(i) + ".en4"), sampleDocument(i));
  // Every output waits a second before it is synced and renamed, so the
  // interrupt comes while a temporary file is there.
  const Outcome run =
      en4({"trace", "-j", "1", "-o", "out", "docs"}, at(dir.path())
                                                         .withEnv("LD_PRELOAD=" EN4_SLOW_SYNC)
                                                         .withEnv("ASAN_OPTIONS=verify_asan_link_order=0")
                                                         .withKill(SIGINT, 300));
  // A run ended by a signal shows as 128 plus its number, 130 for SIGINT. The signal comes 300 ms
  // into the run, within the first output's one-second wait, so the empty listing below rules out
  // finished outputs as well as temporary files.
  EXPECT_EQ(run.status, 128 + SIGINT) << run.err;
  EXPECT_EQ(listFiles(dir / "out"), std::vector<std::string>{});
}

// A run killed without a chance to clean up leaves its temporary file; the
// next run into the folder removes it, and only what a writer that is gone
// left: a temporary another writer holds, and other hidden files, stay.
TEST(Batch, TheNextRunRemovesTheTemporariesOfAKilledOne) {
  // Works in two stages: a run killed by SIGKILL supplies a real leftover, then two hidden files
  // are planted beside it before the next run. The final listing shows which of the three were
  // removed.
  TempDir dir;
  for (int i = 0; i < 3; ++i) writeBytes(dir / ("docs/d" + std::to_string(i) + ".en4"), sampleDocument(i));
  const Outcome killed =
      en4({"trace", "-j", "1", "-o", "out", "docs"}, at(dir.path())
                                                         .withEnv("LD_PRELOAD=" EN4_SLOW_SYNC)
                                                         .withEnv("ASAN_OPTIONS=verify_asan_link_order=0")
                                                         .withKill(SIGKILL, 300));
  ASSERT_EQ(killed.status, 128 + SIGKILL);
  const std::vector<std::string> left = listFiles(dir / "out");
  // One worker was stopped in its first wait, so exactly one temporary file is expected, that of
  // d0. Its name is a dot, the output's name, ".en4-" and six letters or digits; the planted d9
  // file below copies this form.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(std::regex_match(left[0], std::regex("docs/\\.d0\\.trace\\.en4-[A-Za-z0-9]{6}"))) << left[0];

  writeText(dir / "out/docs/.d9.trace.en4-AbC123", "being written by a live writer");
  writeText(dir / "out/docs/.notes.backup", "the user's own");
  const int held = ::open((dir / "out/docs/.d9.trace.en4-AbC123").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  // The lock stands for a writer that is still alive. An flock lock belongs to the open
  // descriptor, so it must be held through the whole next run and is given up by the close after
  // it; closing earlier would make the file look abandoned. Opening read-only is enough, as flock
  // does not need write access even for LOCK_EX.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const Outcome again = en4({"trace", "-q", "-o", "out", "docs"}, at(dir.path()));
  ::close(held);
  EXPECT_EQ(again.status, 0) << again.err;
  // The leftover of d0 is gone and its output is there, while both planted files remain: one has
  // the temporary form but is locked, the other is hidden but has another form.
  EXPECT_EQ(listFiles(dir / "out"),
            (std::vector<std::string>{"docs/.d9.trace.en4-AbC123", "docs/.notes.backup", "docs/d0.trace",
                                      "docs/d1.trace", "docs/d2.trace"}));
}

// Checks that the bar is drawn on a terminal and that --quiet removes it there too. That no bar
// appears without a terminal is held by the tests that match the whole of stderr against the
// summary.
TEST(Batch, ShowsProgressOnlyOnATerminal) {
  TempDir dir;
  for (int i = 0; i < 20; ++i) writeBytes(dir / ("docs/d" + std::to_string(i) + ".en4"), sampleDocument(i));
  const Outcome shown = en4({"rtf", "-o", "out", "docs"}, at(dir.path()).withTerminal());
  EXPECT_EQ(shown.status, 0) << shown.err;
  // The bar is drawn over itself with carriage returns and cleared before
  // the summary.
  EXPECT_TRUE(std::regex_search(shown.err, std::regex("\r\\[[#.]+\\] [0-9]+/20 files, ")));
  // ESC [K erases from the cursor to the end of the line, so after the carriage return the bar is
  // wiped before the summary takes its place. A search is used rather than a full match, because
  // the earlier drawings of the bar are in the same stream.
  EXPECT_TRUE(std::regex_search(shown.err, std::regex("\r\x1b\\[Ken4: 20 converted, 0 failed")));

  const Outcome quiet =
      en4({"rtf", "--quiet", "--force", "-o", "out", "docs"}, at(dir.path()).withTerminal());
  // --force matters in this run: the outputs exist from the run above, and without it all 20 would
  // be skipped and there would be little progress to keep quiet about.
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

// Names from find -print0 on standard input: any byte but NUL, newlines
// and leading dashes included, each output beside its listed path.
TEST(FilesFrom, NamesFromFindGiveTheTreeTheyName) {
  TempDir dir;
  const std::vector<std::string> names = {"docs/plain.en4", "docs/two\nlines.en4", "docs/-dash.en4",
                                          "docs/sub/sp ace.en4"};
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    writeBytes(dir / names[i], sampleDocument(static_cast<int>(i)));
    // Adding the character '\0' appends a real NUL byte. The string literal "\0" would append
    // nothing, since it ends at its first NUL, and the names would run together.
    list += names[i] + '\0';
  }
  const Outcome run =
      en4({"text", "-q", "-o", "out", "--files-from", "-", "-0"}, at(dir.path()).withInput(list));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(listFiles(dir / "out"), (std::vector<std::string>{"docs/-dash.txt", "docs/plain.txt",
                                                              "docs/sub/sp ace.txt", "docs/two\nlines.txt"}));
  EXPECT_EQ(readText(dir / "out/docs/two\nlines.txt"),
            en4({"text", "docs/two\nlines.en4"}, at(dir.path())).out);

  // One per line from a file, beside names on the command line; one listed
  // name alone goes to standard output like a named one.
  writeText(dir / "list", "docs/plain.en4\n\ndocs/sub\n");
  // The list holds a blank line, which adds no input, and a folder, which is walked like one named
  // on the command line.
  const Outcome lines =
      en4({"text", "-q", "-o", "out2", "docs/-dash.en4", "--files-from", "list"}, at(dir.path()));
  ASSERT_EQ(lines.status, 0) << lines.err;
  // The two sources place their outputs differently: a file named as an argument lands under its
  // base name alone, so docs/-dash.en4 gives -dash.txt, while listed names keep their folders.
  EXPECT_EQ(listFiles(dir / "out2"),
            (std::vector<std::string>{"-dash.txt", "docs/plain.txt", "docs/sub/sp ace.txt"}));
  writeText(dir / "one", "docs/plain.en4\n");
  const Outcome single = en4({"text", "--files-from", "one"}, at(dir.path()));
  EXPECT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(single.out, en4({"text", "docs/plain.en4"}, at(dir.path())).out);

  // An empty list converts nothing and succeeds; a list that cannot be read
  // converts nothing and fails.
  const Outcome empty = en4({"text", "-q", "-o", "out3", "--files-from", "-"}, at(dir.path()).withInput(""));
  EXPECT_EQ(empty.status, 0) << empty.err;
  const Outcome missing = en4({"text", "-o", "out4", "--files-from", "nolist", "docs"}, at(dir.path()));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "en4: nolist: cannot read the list of names: No such file or directory\n");
  // docs was also given on the command line, and even so nothing of it is converted: an unreadable
  // list stops the run before any output is made.
  EXPECT_FALSE(fs::exists(dir / "out4/docs"));
}

// Shards run apart give, together, exactly the whole batch.
TEST(Shard, ShardsRunApartMakeTheWholeBatch) {
  TempDir dir;
  for (int i = 0; i < 30; ++i)
    writeBytes(dir / ("docs/s" + std::to_string(i % 4) + "/d" + std::to_string(i) + ".en4"),
               sampleDocument(i));
  ASSERT_EQ(en4({"trace", "-q", "-o", "whole", "docs"}, at(dir.path())).status, 0);
  std::vector<std::string> together;
  // All shards write to the same folder name and are told apart only by the --shard value, so
  // their listings have the same form as that of the whole batch.
  for (const std::string shard : {"1/3", "2/3", "3/3"}) {
    const Outcome run = en4({"trace", "-q", "--shard", shard, "-o", "part", "docs"}, at(dir.path()));
    ASSERT_EQ(run.status, 0) << shard << ": " << run.err;
    const std::vector<std::string> part = listFiles(dir / "part");
    // Catches a shard that ignores its share and converts all 30 documents.
    EXPECT_LT(part.size(), 30u) << shard;
    together.insert(together.end(), part.begin(), part.end());
    // Moves the result away, "2/3" becoming part2, so that the next shard starts without the
    // folder. Otherwise its listing would include the earlier shards' files and they would be
    // counted twice.
    fs::rename(dir / "part", dir / ("part" + shard.substr(0, 1)));
  }
  std::sort(together.begin(), together.end());
  // Equality of the sorted names rules out both gaps and overlaps: a document taken by two shards
  // would appear twice in the joined list. Names alone are compared here, not contents.
  EXPECT_EQ(together, listFiles(dir / "whole"));
}

// -o with one input and a path that is no folder and does not end in /
// writes that file; otherwise -o is a folder.
TEST(OutputFile, OneInputGoesIntoTheFileNamed) {
  TempDir dir;
  writeBytes(dir / "a.en4", sampleDocument(1));
  writeBytes(dir / "docs/b.en4", sampleDocument(2));
  writeText(dir / "notes.txt", "no document");
  fs::create_directories(dir / "existing");
  // The sample holds a time field: placeholders keep two runs comparable
  // across a minute boundary.
  const std::string text = en4({"text", "--fields", "placeholder", "a.en4"}, at(dir.path())).out;
  struct Case {
    std::vector<std::string> args;
    std::string file;  // what holds the text afterwards
  };
  // The cases cover, in order, a plain file name, missing parent folders that must be created,
  // standard input as the source, a folder that already exists, and a trailing slash that makes a
  // missing path a folder. The last two put a.txt inside.
  const Case cases[] = {
      {{"text", "a.en4", "-o", "letter.txt"}, "letter.txt"},
      {{"text", "-o", "deep/er/letter", "a.en4"}, "deep/er/letter"},
      {{"text", "-", "-o", "from-stdin.txt"}, "from-stdin.txt"},
      {{"text", "-q", "a.en4", "-o", "existing"}, "existing/a.txt"},
      {{"text", "-q", "a.en4", "-o", "new/"}, "new/a.txt"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    // Goes in right after the subcommand, at index 1, so that each case converts with the same
    // options as the reference text. The arguments are copied first because the cases are const.
    args.insert(args.begin() + 1, {"--fields", "placeholder"});
    // All cases receive the document on standard input, though only the one with "-" reads it as
    // its source. The bytes are those of a.en4, so one reference text serves them all.
    const Outcome run = en4(args, at(dir.path()).withInput(readText(dir / "a.en4")));
    EXPECT_EQ(run.status, 0) << c.file << ": " << run.err;
    // The folder cases pass -q to drop the batch summary; the file cases do without it, so this
    // also checks that writing one named file prints nothing.
    EXPECT_EQ(run.err, "") << c.file;
    EXPECT_EQ(readText(dir / c.file), text) << c.file;
  }
  // A folder still goes into a folder of that name.
  ASSERT_EQ(en4({"text", "-q", "docs", "-o", "fromdocs"}, at(dir.path())).status, 0);
  EXPECT_TRUE(fs::is_directory(dir / "fromdocs"));

  // An existing file is kept without --force; a failed conversion leaves
  // nothing, not even a temporary file.
  writeText(dir / "kept.txt", "mine");
  const Outcome kept = en4({"text", "a.en4", "-o", "kept.txt"}, at(dir.path()));
  // A named output file that exists is a failure, whereas a batch skips an existing output and
  // succeeds.
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(kept.err, "en4: kept.txt: already exists (use --force to replace it)\n");
  EXPECT_EQ(readText(dir / "kept.txt"), "mine");
  EXPECT_EQ(
      en4({"text", "--force", "--fields", "placeholder", "a.en4", "-o", "kept.txt"}, at(dir.path())).status,
      0);
  EXPECT_EQ(readText(dir / "kept.txt"), text);
  // Created beforehand so that the listing below always has a folder to read, holding nothing but
  // what the failed run might leave.
  fs::create_directories(dir / "bad");
  const Outcome bad = en4({"text", "notes.txt", "-o", "bad/notes.out"}, at(dir.path()));
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "en4: notes.txt: not an Enable Word Processor 4.x document\n");
  EXPECT_EQ(listFiles(dir / "bad"), std::vector<std::string>{});
}

}  // namespace
}  // namespace en4::test
