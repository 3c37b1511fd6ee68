// What the catalogue tests share: catalogtool run as the build runs it,
// catalogues compiled from source texts in a test's own folder, and files
// as bytes.
#ifndef DUOSLOT_TESTS_CATALOGS_CATALOG_FILES_H
#define DUOSLOT_TESTS_CATALOGS_CATALOG_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/Run.h"

namespace cattest {

using Bytes = std::vector<uint8_t>;

using ToolRun = support::ProgramRun;

// catalogtool with args, its standard output and error captured.
ToolRun RunTool(const std::vector<std::string>& args);

// Compiles source (the text of a source file) into folder/<language>.catalog,
// creating the folder; returns the catalogue's path. A refused source is a
// fault of the test: it aborts with the tool's errors.
std::string Compile(const std::string& folder, const std::string& language,
                    const std::string& source);

// The bytes that a commented hex listing gives: hex pairs, a # starts a
// comment that runs to the end of the line.
Bytes HexListing(const std::string& path);

using support::ReadBytes;
void WriteFile(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, const std::string& text);

// The first offset at which two byte strings differ, as text for a failed
// comparison; "" when they are equal.
std::string FirstDifference(const Bytes& actual, const Bytes& expected);

}  // namespace cattest

#endif
