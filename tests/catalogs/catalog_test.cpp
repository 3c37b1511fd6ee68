// catalogtool run as the build runs it, held against a catalogue worked out
// by hand from the platform's format (small.catalog.hex), and the stand-in's
// reader of that format, on the same bytes and on damaged copies of them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "catalog/CatalogArchive.h"
#include "tests/catalogs/CatalogFiles.h"

using namespace cattest;

namespace {

const std::string kHere = CATALOG_TEST_DIR;

using support::TempFolder;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Where the value of the n-th field called name starts (after its name's NUL).
size_t ValueOf(const Bytes& bytes, const std::string& name, int n = 0) {
    // The NUL is part of the needle, so a name does not match where a longer name merely begins
    // with it, and adding the needle's size to the match gives the first byte after the NUL.
    std::string needle = name + '\0';
    auto at = bytes.begin();
    for (int i = 0; i <= n; ++i) {
        // After the first match the search goes on one byte later, or it would find the same place
        // again; n = 1 thus gives the second field of that name. A name that is not there aborts,
        // since no case could be built on it.
        at = std::search(i == 0 ? at : at + 1, bytes.end(), needle.begin(), needle.end());
        if (at == bytes.end()) abort();
    }
    return size_t(at - bytes.begin()) + needle.size();
}

// Overwrites four bytes in place, low byte first, and checks no bounds: offset + 4 must lie within
// the list.
void Put32(Bytes* bytes, size_t offset, uint32_t value) {
    catalogs::flattened::Put32(bytes->data() + offset, value);
}

TEST(CatalogTool, CompilesTheHandWorkedCatalogueByteForByte) {
    TempFolder folder;
    ToolRun run = RunTool({"compile", kHere + "/small.txt", folder.File("de.catalog")});
    ASSERT_EQ(run.status, 0) << run.err;
    // A successful compile is silent; joining the two streams checks both at once.
    EXPECT_EQ(run.out + run.err, "");
    Bytes expected = HexListing(kHere + "/small.catalog.hex");
    // Checked before the comparison, so that a listing with a missing pair is blamed on the
    // listing and not on the tool.
    ASSERT_EQ(expected.size(), 1068u) << "the listing itself lost bytes";
    EXPECT_EQ(FirstDifference(ReadBytes(folder.File("de.catalog")), expected), "");
}

// What dump prints compiles again to the same bytes: escapes, UTF-8 and
// trailing spaces survive the trip, for every shipped language.
TEST(CatalogTool, DumpGivesASourceOfTheSameCatalogue) {
    TempFolder folder;
    for (const char* language : {"de", "fr"}) {
        std::string built = std::string(BUILT_CATALOG_DIR) + "/" + language + ".catalog";
        ToolRun dump = RunTool({"dump", built});
        ASSERT_EQ(dump.status, 0) << dump.err;
        EXPECT_TRUE(Contains(dump.out, std::string("language ") + language + "\n")) << dump.out;
        // The dump must show the escape byte as the two characters \e, since compile refuses the
        // raw byte.
        EXPECT_TRUE(Contains(dump.out, "\n7 \\ec")) << dump.out;
        // Each language gets a folder of its own below the temporary one. Compile aborts if the
        // tool refuses the dump, so a listing that does not compile ends the test program and not
        // just this test.
        std::string again = Compile(folder.File(language), language, dump.out);
        EXPECT_EQ(FirstDifference(ReadBytes(again), ReadBytes(built)), "") << language;
    }
    // A listing that could not be written is a failure, not success.
    std::string built = std::string(BUILT_CATALOG_DIR) + "/de.catalog";
    // Writes to /dev/full fail for want of space, so the tool has to notice the failed output and
    // turn it into its exit status.
    ToolRun full = support::RunProgram(CATALOGTOOL_PATH, {"dump", built}, "/dev/full");
    EXPECT_EQ(full.status, 1) << full.err;
}

TEST(CatalogTool, CheckDecodesTheBuiltCataloguesAndNamesWhatIsWrong) {
    std::string de = std::string(BUILT_CATALOG_DIR) + "/de.catalog";
    std::string fr = std::string(BUILT_CATALOG_DIR) + "/fr.catalog";
    ToolRun good = RunTool({"check", de, fr});
    ASSERT_EQ(good.status, 0) << good.err;
    // The fingerprint is the sum of the text numbers: 12 texts numbered 0 to 11 give 0 + 1 + ... +
    // 11 = 66.
    EXPECT_EQ(good.out, de + ": language de, 12 texts, fingerprint 66\n" + fr +
                            ": language fr, 12 texts, fingerprint 66\n");

    TempFolder folder;
    Bytes bytes = ReadBytes(de);
    // One less than the true sum of 66, with the texts themselves left as they were, so the
    // fingerprint is the one thing wrong.
    Put32(&bytes, ValueOf(bytes, "c:fpr"), 65);
    WriteFile(folder.File("de.catalog"), bytes);
    // A catalogue the platform reads but would file under another language.
    std::filesystem::copy_file(fr, folder.File("it.catalog"));
    // The good catalogue comes last: its line on standard output shows that check goes on after
    // two bad files, while the status still tells of them.
    ToolRun bad = RunTool({"check", folder.File("de.catalog"), folder.File("it.catalog"), de});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(Contains(
        bad.err, folder.File("de.catalog") + ": the platform would not read it: fingerprint 65"))
        << bad.err;
    EXPECT_TRUE(Contains(bad.err, folder.File("it.catalog") + ": holds language \"fr\""))
        << bad.err;
    EXPECT_EQ(bad.out, de + ": language de, 12 texts, fingerprint 66\n");
}

TEST(CatalogTool, RefusesBrokenSourcesNamingFileLineAndRule) {
    struct Case {
        std::string line;   // the third line of the source
        std::string error;  // what the error says after "FILE:3: "
    };
    // Each error is matched as a piece of the tool's message, so an entry may stop early, as "text
    // 7 must hold exactly one %s" does. In these literals \\ec is the source's written escape,
    // while \x1B is the raw byte.
    const Case cases[] = {
        {"7 Impossible to load\\n\"%s\".",
         "text 7 must begin with the escape byte and c (write "
         "\\ec)"},
        {"8 \\ecNo path here.",
         "text 8 must hold exactly one %s, which the file's path "
         "replaces; it holds 0"},
        {"7 \\ec%s and %s", "text 7 must hold exactly one %s"},
        {"8 \\ec%d bytes of %s", "text 8 holds the conversion \"%d\""},
        {"7 \\ec100%% of %s", "text 7 holds the conversion \"%%\""},
        {"7 \\ec%s %", "text 7 holds the conversion \"%\""},
        {"9 OK", "text 9 must end in two spaces after its word"},
        {"10 Auswerfen ", "text 10 must end in two spaces"},
        {"10 Auswerfen   ", "text 10 must end in two spaces"},
        {"11 Kopie in %s", "text 11 must begin with the escape byte and c (write \\ec)"},
        {"11 \\ecKopie in %s und %s", "text 11 must hold exactly one %s"},
        {"11 \\ecKopie %n in %s", "text 11 holds the conversion \"%n\""},
        {"12 Zwölf", "unknown text number 12: the module's texts are numbered 0 to 11"},
        {"3 a \\q b", "\\q is no escape"},
        {"3 ends in \\", "a lone backslash ends the line"},
        {"3 raw \x1B"
         "c",
         "the escape byte stands as it is: write it as \\e"},
        {"3 tab\there", "control byte 0x09"},
        {"3 Einstellungen\r", "ends in CR LF"},
        {"3 \xC3\x28", "not valid UTF-8"},
        // "/" written in more bytes than it needs, as a filter that checks
        // the shortest form would let it through.
        {"3 a\xC0\xAF", "not valid UTF-8"},
        {"3 a\xE0\x80\xAF", "not valid UTF-8"},
        {"3 a\xF0\x80\x80\xAF", "not valid UTF-8"},
        {"three Einstellungen", "expected a text number and its text"},
        {"3Einstellungen", "expected a text number and its text"},
        {"language fr", "a second language line (the first is on line 1)"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        std::string source = folder.File("de.txt"), output = folder.File("de.catalog");
        WriteText(source, "language de\n# a comment\n" + c.line + "\n");
        ToolRun run = RunTool({"compile", source, output});
        EXPECT_EQ(run.status, 1) << c.line;
        EXPECT_TRUE(Contains(run.err, "catalogtool: " + source + ":3: " + c.error))
            << c.line << " gave: " << run.err;
        // The cases share one output path, so a catalogue left behind by one refused source would
        // make the later cases fail here too.
        EXPECT_FALSE(std::filesystem::exists(output)) << c.line;
    }

    // Every fault of a file at once; a text given twice names its first line.
    std::string source = folder.File("fr.txt");
    WriteText(source, "language fr\n9 OK\n3 Préférences\n3 Réglages\n");
    ToolRun run = RunTool({"compile", source, folder.File("fr.catalog")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "catalogtool: " + source +
                           ":2: text 9 must end in two spaces after its "
                           "word, as the English text does\n"
                           "catalogtool: " +
                           source + ":4: text 3 given twice (first on line 3)\n");
}

TEST(CatalogTool, BadArgumentsAndBadFilesAreTold) {
    TempFolder folder;
    WriteText(folder.File("de.txt"), "language de\n3 Einstellungen\n");
    WriteText(folder.File("none.txt"), "# no language\n3 Einstellungen\n");
    WriteText(folder.File("upper.txt"), "language DE\n");
    // A UTF-8 byte order mark before the language line; its case below expects status 0, so the
    // mark must be skipped and not taken for part of the word.
    WriteText(folder.File("bom.txt"), "\xEF\xBB\xBFlanguage de\n3 Einstellungen\n");
    ASSERT_EQ(mkfifo(folder.File("fifo").c_str(), 0600), 0);
    WriteText(folder.File("huge.catalog"), "");
    // Stretches the empty file to one byte more than the limit without writing that many bytes
    // from here.
    ASSERT_EQ(truncate(folder.File("huge.catalog").c_str(), off_t(catalogs::kMaxCatalogBytes) + 1),
              0);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    // Status 2 stands for a wrong command line, 1 for work that failed, and 0 for success. The
    // error is a piece that standard error must contain.
    const Case cases[] = {
        {{}, 2, "usage: catalogtool compile"},
        {{"compile", folder.File("de.txt")}, 2, "catalogtool: compile takes SOURCE and OUTPUT"},
        {{"check"}, 2, "catalogtool: check takes at least one CATALOG"},
        {{"dump", "a", "b"}, 2, "catalogtool: dump takes one CATALOG"},
        {{"link"}, 2, "catalogtool: unknown command: link"},
        {{"compile", folder.File("missing.txt"), folder.File("de.catalog")},
         1,
         "catalogtool: cannot read " + folder.File("missing.txt") + ": No such file"},
        // Refused before a byte is read: a FIFO would wait for a writer, a
        // device never end, and a file larger than a catalogue can be is none.
        {{"compile", folder.File("fifo"), folder.File("de.catalog")},
         1,
         "catalogtool: cannot read " + folder.File("fifo") + ": not a regular file"},
        {{"check", "/dev/zero"}, 1, "catalogtool: cannot read /dev/zero: not a regular file"},
        {{"check", folder.Path()}, 1, "cannot read " + folder.Path() + ": a folder, not a file"},
        {{"dump", folder.File("huge.catalog")},
         1,
         "catalogtool: cannot read " + folder.File("huge.catalog") + ": larger than " +
             std::to_string(catalogs::kMaxCatalogBytes) + " bytes"},
        {{"compile", folder.File("huge.catalog"), folder.File("de.catalog")},
         1,
         "larger than " + std::to_string(catalogs::kMaxCatalogBytes) + " bytes"},
        {{"compile", folder.File("de.txt"), folder.File("fr.catalog")},
         1,
         "a catalogue of language de must be named de.catalog"},
        {{"compile", folder.File("de.txt"), folder.File("gone/de.catalog")},
         1,
         "catalogtool: cannot write " + folder.File("gone/de.catalog")},
        {{"compile", folder.File("none.txt"), folder.File("de.catalog")},
         1,
         folder.File("none.txt") + ": no \"language CODE\" line"},
        {{"compile", folder.File("upper.txt"), folder.File("de.catalog")},
         1,
         folder.File("upper.txt") + ":1: \"DE\" is no language code"},
        {{"compile", folder.File("bom.txt"), folder.File("de.catalog")}, 0, ""},
        {{"check", folder.File("de.txt")},
         1,
         folder.File("de.txt") + ": the platform would not read it: header message: not a "
                                 "flattened message"},
    };
    for (const Case& c : cases) {
        ToolRun run = RunTool(c.args);
        // The first case has no arguments, and args[0] of an empty list must not be read.
        std::string shown = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(run.status, c.status) << shown;
        // An empty error is found in any text, so the case with the byte order mark rests on its
        // status alone.
        EXPECT_TRUE(Contains(run.err, c.error)) << shown << " gave: " << run.err;
    }
}

// --- the stand-in's reader -------------------------------------------------

TEST(CatalogArchive, ReadsTheHandWorkedCatalogue) {
    Bytes bytes = HexListing(kHere + "/small.catalog.hex");
    catalogs::CatalogArchive archive;
    std::string why;
    ASSERT_TRUE(catalogs::ReadCatalogArchive(bytes.data(), bytes.size(), &archive, &why)) << why;
    EXPECT_EQ(archive.className, "DefaultCatalog");
    EXPECT_EQ(archive.version, 1);
    EXPECT_EQ(archive.language, "de");
    EXPECT_EQ(archive.signature, "x-vnd.duoslot-cardbay");
    // The keys 3, 6 and 9 add up to 18.
    EXPECT_EQ(archive.fingerprint, 18u);
    std::map<catalogs::CatalogKey, std::string> expected = {
        {{3, "", "", ""}, "Einstellungen"}, {{6, "", "", ""}, ""}, {{9, "", "", ""}, "OK  "}};
    EXPECT_EQ(archive.entries, expected);

    // A key given twice: the later entry stands and the fingerprint counts
    // the key once, as the platform's hash map holds it.
    Put32(&bytes, ValueOf(bytes, "c:hash", 1), 3);
    Put32(&bytes, ValueOf(bytes, "c:fpr"), 12);
    ASSERT_TRUE(catalogs::ReadCatalogArchive(bytes.data(), bytes.size(), &archive, &why)) << why;
    // Key 3 now has the empty text that belonged to key 6. The archive still held the first
    // reading, so the missing key 6 also shows that a reading replaces the old entries instead of
    // adding to them.
    expected = {{{3, "", "", ""}, ""}, {{9, "", "", ""}, "OK  "}};
    EXPECT_EQ(archive.entries, expected);
}

TEST(CatalogArchive, RefusesDamageThePlatformWouldRefuseOrTripOver) {
    const Bytes good = HexListing(kHere + "/small.catalog.hex");
    // One damage: value replaces the 32 bits at offset, and why is a piece of the reason the
    // reader must give.
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        const char* why;
    };
    // The bare offsets follow the message's layout: the hash table's size at 44, its slots from
    // 48, then fields of 24 bytes from 68. So 68 + 2 * 24 + 20 = 136 is the link to the next field
    // in field 2, and the value 2 makes that field follow itself. The message that starts at 310
    // is laid out alike: 310 + 68 + 3 * 24 + 4 = 454 is the type of its field 3, c:hash. A changed
    // listing can move these places, whereas ValueOf finds its own.
    const Case cases[] = {
        {"wrong fingerprint", ValueOf(good, "c:fpr"), 19, "fingerprint 19 is not the sum"},
        {"another message format", 0, 0x31424F46, "not a flattened message"},
        {"not marked valid", 8, 0, "not marked valid"},
        {"no hash table", 44, 0, "hash table size 0"},
        {"hash table past the header", 44, 6, "hash table size 6"},
        {"hash slot past the fields", 48, 9, "the hash chain of class is broken"},
        {"chain that loops", 68 + 2 * 24 + 20, 2, "the hash chain of c:lang is broken"},
        {"field past the data", 68 + 12, 0xFFFFFF00, "field 0 lies beyond the message's data"},
        {"data past the file", 36, 0x7FFFFFFF, "cut short"},
        {"fields past the file", 40, 0x10000000, "cut short"},
        // "de" and its NUL become "dex", the "c" of "c:sig" after them kept
        {"string without NUL", ValueOf(good, "c:lang") + 4, 0x63786564,
         "c:lang is a string without its NUL"},
        {"one entry more", ValueOf(good, "c:sz"), 4, "entry 3 of 4: cut short"},
        {"hash of another type", 310 + 68 + 3 * 24 + 4, 0x53485254, "c:hash has another type"},
        {"string past its field", ValueOf(good, "c:tstr"), 200,
         "the first item of c:tstr lies beyond its field"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that damages do not add up and the reason belongs to this
        // one.
        Bytes bytes = good;
        Put32(&bytes, c.offset, c.value);
        catalogs::CatalogArchive archive;
        std::string why;
        EXPECT_FALSE(catalogs::ReadCatalogArchive(bytes.data(), bytes.size(), &archive, &why))
            << c.what;
        EXPECT_TRUE(Contains(why, c.why)) << c.what << ": " << why;
    }

    catalogs::CatalogArchive archive;
    // Tries each shorter length, from 0 to 1067 of the 1068 bytes: a catalogue cut off anywhere
    // must be refused. The reason is left out of the call, as it is optional.
    for (size_t size = 0; size < good.size(); ++size)
        EXPECT_FALSE(catalogs::ReadCatalogArchive(good.data(), size, &archive)) << size;

    // Any one byte changed: refused, or read with a fingerprint that sums
    // its keys. A count of no entries or less reads as an empty catalogue,
    // whose fingerprint the platform does not check.
    for (size_t offset = 0; offset < good.size(); ++offset) {
        Bytes bytes = good;
        // The mask is not zero, so the byte always changes: 0x03 becomes 0xA6, for example.
        bytes[offset] ^= 0xA5;
        // A refusal is a good outcome here; what is tested is that an accepted copy is consistent.
        if (!catalogs::ReadCatalogArchive(bytes.data(), bytes.size(), &archive)) continue;
        // Unsigned on purpose: a changed key can be very large, and the sum then wraps at 32 bits
        // instead of overflowing.
        uint32_t sum = 0;
        for (const auto& entry : archive.entries) sum += entry.first.hash;
        EXPECT_TRUE(archive.entries.empty() || sum == archive.fingerprint) << offset;
    }
}

}  // namespace
