// duoslot-host's table of options against its manual page: the synopsis and
// the list under OPTIONS name every option of the table, with its short form
// and its value, and no option that the table lacks.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/machine/Options.h"
#include "tests/support/Files.h"

namespace {

// One option as a manual page names it.
struct Named {
    char letter = 0;
    std::string value;  // empty: none
};

// Roff's text as it reads: "\-" a hyphen, no font changes ("\fB").
std::string Plain(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '-') {
            plain += '-';
            ++i;
        } else if (text[i] == '\\' && i + 2 < text.size() && text[i + 1] == 'f') {
            i += 2;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

bool InWord(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
}

// The options a text names: "--name" and "-x", each a word of its own (not
// "--sym=" of another program, not the "-host" of "duoslot-host").
std::vector<std::string> OptionsIn(const std::string& text) {
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '-' || (i > 0 && InWord(text[i - 1]))) continue;
        size_t end = i + 1;
        if (end < text.size() && text[end] == '-') ++end;
        while (end < text.size() && InWord(text[end])) ++end;
        std::string word = text.substr(i, end - i);
        bool named = word.size() > 2 && word[1] == '-' && std::islower((unsigned char)word[2]);
        bool letter = word.size() == 2 && std::isalpha((unsigned char)word[1]);
        if ((named || letter) && (end == text.size() || text[end] != '=')) found.push_back(word);
        i = end;
    }
    return found;
}

std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A request's arguments: split at spaces, a quoted one kept whole.
std::vector<std::string> Arguments(const std::string& line) {
    std::vector<std::string> words;
    size_t at = line.find(' ');
    while (at != std::string::npos && at < line.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        if (at == line.size()) break;
        if (line[at] == '"') {
            size_t end = line.find('"', at + 1);
            words.push_back(line.substr(at + 1, end - at - 1));
            at = end == std::string::npos ? end : end + 1;
        } else {
            size_t end = line.find(' ', at);
            words.push_back(line.substr(at, end - at));
            at = end;
        }
    }
    return words;
}

struct Manual {
    std::set<std::string> synopsis;  // "--name" and "-x" as the synopsis has them
    // The tags of OPTIONS' list by long name; each may give a short form.
    std::map<std::string, Named> options;
    std::vector<std::string> odd;  // tags that name no long option
};

Manual ReadManual(const std::string& path) {
    Manual manual;
    std::istringstream in(support::ReadText(path));
    std::string line, section;
    bool tag = false;
    while (std::getline(in, line)) {
        if (line.rfind(".SH ", 0) == 0) {
            section = line.substr(4);
            tag = false;
            continue;
        }
        if (section == "SYNOPSIS") {
            for (const std::string& name : OptionsIn(Plain(line))) manual.synopsis.insert(name);
        } else if (section == "OPTIONS") {
            if (line == ".TP") {
                tag = true;
                continue;
            }
            if (!tag) continue;
            tag = false;
            // .B --name, .BI --name " VALUE", .BR -x ", " --name
            std::vector<std::string> words = Arguments(line);
            std::string name;
            Named named;
            for (size_t i = 0; i < words.size(); ++i) {
                std::string word = Plain(words[i]);
                if (word.rfind("--", 0) == 0) {
                    name = word.substr(2);
                } else if (word.size() == 2 && word[0] == '-') {
                    named.letter = word[1];
                } else if (line.rfind(".BI ", 0) == 0 && i % 2 == 1) {
                    named.value = Trimmed(word);
                }
            }
            if (name.empty())
                manual.odd.push_back(line);
            else
                manual.options[name] = named;
        }
    }
    return manual;
}

std::string Describe(char letter, const char* value) {
    std::string text = letter != 0 ? std::string("-") + letter : std::string("no short form");
    return text + ", " + (value != nullptr ? std::string(value) : std::string("no value"));
}

TEST(ManualPage, NamesEveryOptionOfTheTableWithItsShortFormAndValue) {
    const Manual manual = ReadManual(DUOSLOT_HOST_MANUAL);
    ASSERT_FALSE(manual.options.empty()) << DUOSLOT_HOST_MANUAL << ": no OPTIONS list";
    for (size_t i = 0; i < machine::kHostOptionCount; ++i) {
        const machine::HostOption& o = machine::kHostOptions[i];
        const std::string name = std::string("--") + o.name;
        EXPECT_TRUE(manual.synopsis.count(name)) << name << " is not in the SYNOPSIS";
        if (o.letter != 0) {
            EXPECT_TRUE(manual.synopsis.count(std::string("-") + o.letter))
                << "-" << o.letter << " is not in the SYNOPSIS";
        }
        auto found = manual.options.find(o.name);
        if (found == manual.options.end()) {
            ADD_FAILURE() << name << " has no entry under OPTIONS";
            continue;
        }
        const Named& named = found->second;
        EXPECT_EQ(Describe(named.letter, named.value.empty() ? nullptr : named.value.c_str()),
                  Describe(o.letter, o.value))
            << name << ": the manual page's entry (left) against the table (right)";
    }
}

TEST(ManualPage, NamesNoOptionThatTheTableLacks) {
    const Manual manual = ReadManual(DUOSLOT_HOST_MANUAL);
    std::set<std::string> table;
    for (size_t i = 0; i < machine::kHostOptionCount; ++i) {
        const machine::HostOption& o = machine::kHostOptions[i];
        table.insert(std::string("--") + o.name);
        if (o.letter != 0) table.insert(std::string("-") + o.letter);
    }
    for (const std::string& name : manual.synopsis)
        EXPECT_TRUE(table.count(name)) << "the SYNOPSIS names " << name << ", which is no option";
    for (const auto& entry : manual.options)
        EXPECT_TRUE(table.count("--" + entry.first))
            << "OPTIONS has an entry for --" << entry.first << ", which is no option";
    for (const std::string& line : manual.odd)
        ADD_FAILURE() << "an entry under OPTIONS names no long option: " << line;
}

}  // namespace
