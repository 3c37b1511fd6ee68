// catalogtool: compiles the module's translated texts into the platform's
// binary catalogue (a DefaultCatalog archive of flattened BMessages, keyed by
// text number), and checks or shows such a catalogue.
//
// A source file (resources/catalogs/<language>.txt) is UTF-8 text, one item
// a line, lines ending in a line feed:
//
//   # a comment                 a line starting with #
//   language de                 the catalogue's language, once
//   7 \ecImpossible...\n"%s".   text number 7: the number, one space, the text
//   6                           text 6 not translated: the English text shows
//
// A text runs to the end of its line; trailing spaces count. In a text, \n
// stands for a line feed, \e for the escape byte and \\ for a backslash;
// no other control character may stand in the file. The numbers are the
// module's text numbers, 0 to 11, each at most once.
//
// The texts that the module formats or lays out keep their form: 7, 8 and
// 11 begin with the escape byte and c, which ask for a centred warning (the
// module takes the two bytes off and centres the alert's text), and hold
// exactly one %s and no other conversion; 9 and 10 end in two spaces.
//
// Standard C++ and POSIX only, with the files/ leaf: the Haiku build runs it
// too.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalog/CatalogArchive.h"
#include "files/SafeWrite.h"
#include "files/WholeFile.h"
#include "prefs/haiku.h"

#ifndef DUOSLOT_CATALOG_SIGNATURE
#error "DUOSLOT_CATALOG_SIGNATURE: the module's signature without its supertype"
#endif

namespace {

constexpr const char* kSignature = DUOSLOT_CATALOG_SIGNATURE;
constexpr uint32_t kTextCount = kTextRecoveryCopy + 1;  // the module's texts, 0 to 11
constexpr size_t kMaxErrorsShown = 20;

const char kUsage[] =
    "usage: catalogtool compile SOURCE OUTPUT   SOURCE's texts into the catalogue OUTPUT,\n"
    "                                           which must be named <language>.catalog\n"
    "       catalogtool check CATALOG...        decode each catalogue as the platform does\n"
    "                                           and check that it holds the module's texts\n"
    "       catalogtool dump CATALOG            the catalogue's texts in the source form\n";

int Usage(const std::string& problem = "") {
    if (!problem.empty()) fprintf(stderr, "catalogtool: %s\n", problem.c_str());
    fputs(kUsage, stderr);
    return 2;
}

int Fail(const std::string& message) {
    fprintf(stderr, "catalogtool: %s\n", message.c_str());
    return 1;
}

// Sources and catalogues alike: only a regular file (a FIFO would hang the
// read, a device never end it), and no larger than a catalogue may be.
bool ReadWholeFile(const std::string& path, std::string* contents, std::string* error) {
    if (files::ReadWholeFile(path.c_str(), catalogs::kMaxCatalogBytes, contents)) return true;
    *error =
        "cannot read " + path + ": " + files::WholeFileError(errno, catalogs::kMaxCatalogBytes);
    return false;
}

std::string BaseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// --- texts ---------------------------------------------------------------

bool ValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        uint8_t c = uint8_t(text[i]);
        size_t length;
        uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2, code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3, code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4, code = c & 0x07;
        } else {
            return false;
        }
        if (text.size() - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            uint8_t next = uint8_t(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// Why text may not stand for number id, or "" when it may. An empty text is
// no translation: the module shows its English text.
std::string BrokenRule(uint32_t id, const std::string& text) {
    if (text.empty()) return "";
    if (FormatsAPath(id)) {
        if (text.compare(0, 2,
                         "\x1B"
                         "c") != 0)
            return "text " + std::to_string(id) +
                   " must begin with the escape byte and c (write \\ec), which ask for a "
                   "centred warning: the module takes them off and centres the alert's text";
        size_t i;
        int strings = CountPathConversions(text.data(), text.size(), &i);
        if (i < text.size())
            return "text " + std::to_string(id) + " holds the conversion \"" +
                   text.substr(i, i + 1 < text.size() ? 2 : 1) +
                   "\": its one conversion is the %s that the file's path replaces";
        if (strings != 1)
            return "text " + std::to_string(id) +
                   " must hold exactly one %s, which the file's path replaces; it holds " +
                   std::to_string(strings);
    }
    if (id == kTextOk || id == kTextEject) {
        size_t n = text.size();
        if (n < 3 || text[n - 1] != ' ' || text[n - 2] != ' ' || text[n - 3] == ' ')
            return "text " + std::to_string(id) +
                   " must end in two spaces after its word, as the English text does";
    }
    return "";
}

// A control byte that the source form cannot hold, or 0.
uint8_t StrayControl(const std::string& text) {
    for (char c : text) {
        uint8_t byte = uint8_t(c);
        if ((byte < 0x20 && byte != '\n' && byte != 0x1B) || byte == 0x7F) return byte;
    }
    return 0;
}

// --- source files --------------------------------------------------------

struct SourceText {
    uint32_t id;
    std::string text;
    size_t line;
};

struct Source {
    std::string language;
    std::map<uint32_t, SourceText> texts;
};

class SourceReader {
public:
    explicit SourceReader(const std::string& path) : fPath(path) {}

    // Every fault of the file goes into errors; true when there is none.
    bool Read(const std::string& contents, Source* source);
    const std::vector<std::string>& errors() const { return fErrors; }

private:
    void Error(size_t line, const std::string& message) {
        fErrors.push_back(fPath + ":" + std::to_string(line) + ": " + message);
    }
    void ReadLine(size_t line, const std::string& text, Source* source);
    bool Unescape(size_t line, const std::string& escaped, std::string* text);

    std::string fPath;
    std::vector<std::string> fErrors;
    size_t fLanguageLine = 0;
};

bool SourceReader::Read(const std::string& contents, Source* source) {
    // Some editors begin a UTF-8 file with a byte-order mark; it is no text.
    size_t start = contents.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0, line = 1;
    while (start < contents.size()) {
        size_t end = contents.find('\n', start);
        if (end == std::string::npos) end = contents.size();
        ReadLine(line, contents.substr(start, end - start), source);
        start = end + 1;
        ++line;
    }
    if (fLanguageLine == 0 && fErrors.empty())
        fErrors.push_back(fPath + ": no \"language CODE\" line: the catalogue needs its language");
    return fErrors.empty();
}

void SourceReader::ReadLine(size_t line, const std::string& text, Source* source) {
    if (!ValidUtf8(text)) return Error(line, "not valid UTF-8");
    if (!text.empty() && text.back() == '\r')
        return Error(line, "ends in CR LF: lines end in a line feed alone");
    for (char c : text) {
        uint8_t byte = uint8_t(c);
        if (byte == 0x1B) return Error(line, "the escape byte stands as it is: write it as \\e");
        if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            snprintf(hex, sizeof hex, "0x%02X", byte);
            return Error(line, std::string("control byte ") + hex + " in the line");
        }
    }
    if (text.empty() || text[0] == '#') return;

    if (text.compare(0, 9, "language ") == 0) {
        std::string code = text.substr(9);
        if (fLanguageLine != 0)
            return Error(line, "a second language line (the first is on line " +
                                   std::to_string(fLanguageLine) + ")");
        if (!catalogs::IsLanguageCode(code))
            return Error(line, "\"" + code +
                                   "\" is no language code (two or three small letters, then "
                                   "any parts of two to eight letters or digits after an "
                                   "underscore, as in de, ast, pt_BR or sr_Latn)");
        fLanguageLine = line;
        source->language = code;
        return;
    }

    size_t digits = 0;
    while (digits < text.size() && isdigit(uint8_t(text[digits]))) ++digits;
    if (digits == 0 || (digits < text.size() && text[digits] != ' '))
        return Error(line,
                     "expected a text number and its text (\"3 Preferences\"), \"language CODE\", "
                     "a comment starting with # or a blank line");
    if (digits > 9 || std::stoul(text.substr(0, digits)) >= kTextCount)
        return Error(line, "unknown text number " + text.substr(0, digits) +
                               ": the module's texts are numbered 0 to 11");
    uint32_t id = uint32_t(std::stoul(text.substr(0, digits)));
    auto earlier = source->texts.find(id);
    if (earlier != source->texts.end())
        return Error(line, "text " + std::to_string(id) + " given twice (first on line " +
                               std::to_string(earlier->second.line) + ")");
    std::string translation;
    if (!Unescape(line, digits < text.size() ? text.substr(digits + 1) : "", &translation)) return;
    std::string broken = BrokenRule(id, translation);
    if (!broken.empty()) return Error(line, broken);
    source->texts[id] = SourceText{id, translation, line};
}

bool SourceReader::Unescape(size_t line, const std::string& escaped, std::string* text) {
    text->clear();
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '\\') {
            *text += escaped[i];
            continue;
        }
        if (i + 1 == escaped.size()) {
            Error(line, "a lone backslash ends the line: write \\\\ for a backslash");
            return false;
        }
        char next = escaped[++i];
        if (next == 'n') {
            *text += '\n';
        } else if (next == 'e') {
            *text += '\x1B';
        } else if (next == '\\') {
            *text += '\\';
        } else {
            Error(line, std::string("\\") + next +
                            " is no escape: write \\n for a line feed, \\e for the escape byte, "
                            "\\\\ for a backslash");
            return false;
        }
    }
    return true;
}

// --- flattened messages --------------------------------------------------

using namespace catalogs::flattened;

// A BMessage with what 0 and one item per field, flattened as the platform
// flattens it: little-endian, fields in the order they were added, each
// field's name and items in the data area in that order.
class MessageWriter {
public:
    void AddString(const char* name, const std::string& value) {
        Field field{name, kStringType, false, {}};
        Append32(&field.data, uint32_t(value.size() + 1));
        field.data.insert(field.data.end(), value.begin(), value.end());
        field.data.push_back(0);
        fFields.push_back(field);
    }
    void AddInt32(const char* name, uint32_t value) {
        Field field{name, kInt32Type, true, {}};
        Append32(&field.data, value);
        fFields.push_back(field);
    }
    void AddInt16(const char* name, uint16_t value) {
        Field field{name, kInt16Type, true, {}};
        Append16(&field.data, value);
        fFields.push_back(field);
    }

    void AppendTo(std::vector<uint8_t>* out) const;

private:
    struct Field {
        std::string name;
        uint32_t type;
        bool fixedSize;
        std::vector<uint8_t> data;
    };
    std::vector<Field> fFields;
};

void MessageWriter::AppendTo(std::vector<uint8_t>* out) const {
    // A new field goes to the end of its slot's chain.
    int32_t slots[kHashSlots] = {-1, -1, -1, -1, -1};
    std::vector<int32_t> next(fFields.size(), -1);
    uint32_t dataSize = 0;
    for (size_t i = 0; i < fFields.size(); ++i) {
        int32_t* link = &slots[HashName(fFields[i].name.c_str()) % kHashSlots];
        while (*link >= 0) link = &next[size_t(*link)];
        *link = int32_t(i);
        dataSize += uint32_t(fFields[i].name.size() + 1 + fFields[i].data.size());
    }

    Append32(out, kFormatHaiku);
    Append32(out, 0);  // what
    Append32(out, kMessageValid);
    for (int i = 0; i < 6; ++i) Append32(out, 0xFFFFFFFF);
    // target, current specifier, area, reply port, reply target, reply team
    Append32(out, dataSize);
    Append32(out, uint32_t(fFields.size()));
    Append32(out, kHashSlots);
    for (int32_t slot : slots) Append32(out, uint32_t(slot));

    uint32_t offset = 0;
    for (size_t i = 0; i < fFields.size(); ++i) {
        const Field& field = fFields[i];
        Append16(out, field.fixedSize ? kFieldValid | kFieldFixedSize : kFieldValid);
        Append16(out, uint16_t(field.name.size() + 1));
        Append32(out, field.type);
        Append32(out, 1);  // items
        Append32(out, uint32_t(field.data.size()));
        Append32(out, offset);
        Append32(out, uint32_t(next[i]));
        offset += uint32_t(field.name.size() + 1 + field.data.size());
    }
    for (const Field& field : fFields) {
        out->insert(out->end(), field.name.begin(), field.name.end());
        out->push_back(0);
        out->insert(out->end(), field.data.begin(), field.data.end());
    }
}

std::vector<uint8_t> CatalogBytes(const Source& source) {
    uint32_t fingerprint = 0;
    for (const auto& entry : source.texts) fingerprint += entry.first;

    std::vector<uint8_t> bytes;
    MessageWriter header;
    header.AddString("class", "DefaultCatalog");
    header.AddInt32("c:sz", uint32_t(source.texts.size()));
    header.AddInt16("c:ver", 1);
    header.AddString("c:lang", source.language);
    header.AddString("c:sig", kSignature);
    header.AddInt32("c:fpr", fingerprint);
    header.AppendTo(&bytes);
    // Keyed as a lookup by number keys: the hash is the number, the source
    // text, context and comment are empty.
    for (const auto& entry : source.texts) {
        MessageWriter message;
        message.AddString("c:ostr", "");
        message.AddString("c:ctxt", "");
        message.AddString("c:comt", "");
        message.AddInt32("c:hash", entry.first);
        message.AddString("c:tstr", entry.second.text);
        message.AppendTo(&bytes);
    }
    return bytes;
}

// --- commands ------------------------------------------------------------

// Through the safe-write helper: a failed write leaves no half catalogue
// where the platform would find it, and the old one stays as it was.
int WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (files::WriteFileSafely(path.c_str(), bytes.data(), bytes.size())) return 0;
    return Fail("cannot write " + path + ": " + strerror(errno));
}

std::string ExpectedName(const std::string& language) {
    return language + ".catalog";
}

int Compile(const std::string& sourcePath, const std::string& outputPath) {
    std::string contents, error;
    if (!ReadWholeFile(sourcePath, &contents, &error)) return Fail(error);
    Source source;
    SourceReader reader(sourcePath);
    if (!reader.Read(contents, &source)) {
        const std::vector<std::string>& errors = reader.errors();
        for (size_t i = 0; i < errors.size() && i < kMaxErrorsShown; ++i)
            fprintf(stderr, "catalogtool: %s\n", errors[i].c_str());
        if (errors.size() > kMaxErrorsShown)
            fprintf(stderr, "catalogtool: %s: %zu more faults\n", sourcePath.c_str(),
                    errors.size() - kMaxErrorsShown);
        return 1;
    }
    if (BaseName(outputPath) != ExpectedName(source.language))
        return Fail(outputPath + ": a catalogue of language " + source.language +
                    " must be named " + ExpectedName(source.language) +
                    " (the platform finds it by that name)");
    return WriteFile(outputPath, CatalogBytes(source));
}

// Decodes path as the platform would and checks that it holds what compile
// writes: the module's signature, numbered texts that keep their rules, and
// the language its name promises.
bool Decode(const std::string& path, catalogs::CatalogArchive* archive, std::string* error) {
    std::string contents;
    if (!ReadWholeFile(path, &contents, error)) return false;
    std::string why;
    if (!catalogs::ReadCatalogArchive(reinterpret_cast<const uint8_t*>(contents.data()),
                                      contents.size(), archive, &why)) {
        *error = path + ": the platform would not read it: " + why;
        return false;
    }
    auto fault = [&](const std::string& what) {
        *error = path + ": " + what;
        return false;
    };
    if (archive->className != "DefaultCatalog" || archive->version != 1)
        return fault("not a version 1 DefaultCatalog archive");
    if (archive->signature != kSignature)
        return fault("signature \"" + archive->signature + "\", not the module's \"" + kSignature +
                     "\"");
    if (BaseName(path) != ExpectedName(archive->language))
        return fault("holds language \"" + archive->language +
                     "\" but the platform looks for it as " + BaseName(path));
    for (const auto& entry : archive->entries) {
        const catalogs::CatalogKey& key = entry.first;
        std::string id = std::to_string(key.hash);
        if (!key.string.empty() || !key.context.empty() || !key.comment.empty())
            return fault("an entry keyed by text (\"" + key.string +
                         "\"): a lookup by number never finds it");
        if (key.hash >= kTextCount) return fault("text number " + id + " is not the module's");
        if (!ValidUtf8(entry.second) || StrayControl(entry.second) != 0)
            return fault("text " + id + " is not UTF-8 without control bytes");
        std::string broken = BrokenRule(key.hash, entry.second);
        if (!broken.empty()) return fault(broken);
    }
    return true;
}

int Check(const std::vector<std::string>& paths) {
    int status = 0;
    for (const std::string& path : paths) {
        catalogs::CatalogArchive archive;
        std::string error;
        if (!Decode(path, &archive, &error)) {
            status = Fail(error);
            continue;
        }
        printf("%s: language %s, %zu texts, fingerprint %u\n", path.c_str(),
               archive.language.c_str(), archive.entries.size(), archive.fingerprint);
    }
    return status;
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\x1B')
            out += "\\e";
        else
            out += c;
    }
    return out;
}

int Dump(const std::string& path) {
    catalogs::CatalogArchive archive;
    std::string error;
    if (!Decode(path, &archive, &error)) return Fail(error);
    printf("# %s: signature %s, fingerprint %u\n", BaseName(path).c_str(),
           archive.signature.c_str(), archive.fingerprint);
    printf("language %s\n", archive.language.c_str());
    for (const auto& entry : archive.entries) {
        if (entry.second.empty())
            printf("%u\n", entry.first.hash);
        else
            printf("%u %s\n", entry.first.hash, Escaped(entry.second).c_str());
    }
    return 0;
}

int Run(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "compile") {
        if (args.size() != 2) return Usage("compile takes SOURCE and OUTPUT");
        return Compile(args[0], args[1]);
    }
    if (command == "check") {
        if (args.empty()) return Usage("check takes at least one CATALOG");
        return Check(args);
    }
    if (command == "dump") {
        if (args.size() != 1) return Usage("dump takes one CATALOG");
        return Dump(args[0]);
    }
    return Usage("unknown command: " + command);
}

}  // namespace

int main(int argc, char** argv) {
    int status = Run(argc, argv);
    // A listing cut short (a full disk, a closed pipe) is a failure, not success.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "catalogtool: cannot write the standard output: %s\n", strerror(errno));
        return status == 0 ? 1 : status;
    }
    return status;
}
