// The module's texts, with and without catalogues, through real catalogue
// files found where the platform finds them. The module fetches its
// catalogue once per process, at the first text it needs, so every case
// here runs in a child process of its own (a death test that must exit 0)
// after setting the locale it needs: the parent never loads the module.
#include <Catalog.h>
#include <LocaleRoster.h>
#include <StandIn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "files/SafeWrite.h"
#include "tests/catalogs/CatalogFiles.h"
#include "tests/module/Support.h"

namespace {

using test::Instance;

const char* const kBuiltIn[12] = {
    "Plug a Duoslot",
    "Duoslot preferences...",
    "Duoslot",
    "Preferences",
    "Cartridge:",
    "Cartridge to plug into the Duoslot.",
    "Select the cartridge file to use...",
    "\x1b"
    "cImpossible to load cartridge\n\"%s\".",
    "\x1b"
    "cImpossible to save modification to cartridge\n\"%s\".",
    "Ok  ",
    "Eject  ",
    "\x1b"
    "cA save of this cartridge may have stopped part way.\n"
    "A complete copy of what it was saving is kept in\n\"%s\".",
};

// resources/catalogs/de.txt, as the build compiled it beside the module.
const char* const kGerman[12] = {
    "Duoslot anschließen",
    "Duoslot-Einstellungen…",
    "Duoslot",
    "Einstellungen",
    "Steckmodul:",
    "Das Steckmodul, das im Duoslot steckt.",
    "Datei des Steckmoduls auswählen…",
    "\x1b"
    "cDas Steckmodul lässt sich nicht laden:\n„%s“.",
    "\x1b"
    "cDie Änderungen am Steckmodul lassen sich nicht speichern:\n„%s“.",
    "OK  ",
    "Auswerfen  ",
    "\x1b"
    "cDas Speichern des Steckmoduls ist vielleicht mittendrin abgebrochen.\n"
    "Eine vollständige Kopie dessen, was gespeichert werden sollte, liegt in\n„%s“.",
};

const char kCentreCode[] =
    "\x1b"
    "c";

const std::string kCatalogFolder = "/locale/catalogs/x-vnd.duoslot-cardbay";

// Failures inside the child: written to stderr, where the death test shows
// them, and counted into the exit status.
int failures = 0;

void Check(bool ok, const std::string& what) {
    if (!ok) {
        fprintf(stderr, "mismatch: %s\n", what.c_str());
        ++failures;
    }
}

void CheckText(const char* actual, const char* expected, const std::string& where) {
    Check(actual != nullptr && std::string(actual) == expected,
          where + ": got \"" + (actual ? actual : "(null)") + "\", want \"" + expected + "\"");
}

[[noreturn]] void ExitChild() {
    _exit(failures == 0 ? 0 : 1);
}

// The texts as a person sees them: the header the host shows, the box, the
// chooser, the eject button, a failed load's alert with its button.
void CheckVisibleTexts(const char* const expected[12]) {
    Instance instance;
    const PluginHeader* header = Header(instance.record());
    CheckText(header->plugLabel, expected[0], "plugLabel");
    CheckText(header->prefsLabel, expected[1], "prefsLabel");
    CheckText(header->name, expected[2], "name");
    CheckText(instance.box()->Label(), expected[3], "box label");
    CheckText(instance.chooser()->Label(), expected[4], "chooser label");
    CheckText(instance.chooser()->Help(), expected[5], "chooser help");
    CheckText(instance.ejectButton()->Label(), expected[10], "eject label");

    standin::ClearAlerts();
    instance.Show();
    instance.Choose("/nonexistent/x.cpr");
    std::vector<standin::SeenAlert> alerts = standin::Alerts();
    Check(alerts.size() == 1, "one alert");
    if (alerts.size() == 1) {
        // Shown without its leading escape byte and c, centred in their place.
        Check(std::string(expected[7]).compare(0, 2, kCentreCode) == 0, "text 7's centre code");
        char text[256];
        snprintf(text, sizeof text, expected[7] + 2, "/nonexistent/x.cpr");
        CheckText(alerts[0].title.c_str(), expected[2], "alert title");
        CheckText(alerts[0].text.c_str(), text, "alert text");
        Check(alerts[0].textAlignment == B_ALIGN_CENTER, "alert text centred");
        Check(alerts[0].buttons.size() == 1, "one button");
        if (alerts[0].buttons.size() == 1)
            CheckText(alerts[0].buttons[0].c_str(), expected[9], "alert button");
    }
}

// A copy of the built module in a folder of the test's own, so that the
// test decides what lies beside it.
std::string CopyModule(const test::TempDir& dir) {
    std::filesystem::create_directories(dir.File("addon"));
    std::string path = dir.File("addon/Duoslot.cardbay");
    std::filesystem::copy_file(DUOSLOT_MODULE_PATH, path);
    return path;
}

TEST(Texts, WithoutACatalogueComeFromTheBuiltInTable) {
    auto child = [] {
        test::SetLocale("nl");  // no catalogue anywhere
        CheckVisibleTexts(kBuiltIn);
        Instance another;
        Check(BLocaleRoster::Default()->CatalogRequests() == 1, "the roster was asked again");
        ExitChild();
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// The first texts asked for from many threads at once: the catalogue beside
// the built module is fetched once, and every thread sees its texts.
TEST(Texts, AGermanCatalogueGivesGermanTextsFetchedOnceFromManyThreads) {
    auto child = [] {
        test::SetLocale("de");
        constexpr int kThreads = 16;
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        std::vector<PluginData*> records(kThreads);
        pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                ++ready;
                while (ready.load() < kThreads) {
                }
                records[i] = test::Loaded().CreatePlugin(nullptr, &mutex);
            });
        }
        for (std::thread& thread : threads) thread.join();
        Check(BLocaleRoster::Default()->CatalogRequests() == 1,
              "catalogue fetched " + std::to_string(BLocaleRoster::Default()->CatalogRequests()) +
                  " times");
        for (PluginData* record : records) {
            CheckText(Header(record)->plugLabel, kGerman[0], "plugLabel from a thread");
            delete Header(record)->prefsView;
            test::Loaded().DeletePlugin(record);
        }
        CheckVisibleTexts(kGerman);
        ExitChild();
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

using Variables = std::vector<std::pair<const char*, const char*>>;

// In a child: the locale variables cleared and then set as given, the
// module at modulePath; text 0 as the host shows it must be plugLabel.
void ExpectPlugLabel(const Variables& variables, const std::string& modulePath,
                     const char* plugLabel, const std::string& what) {
    auto child = [&] {
        test::SetLocale("");
        unsetenv("LANGUAGE");
        for (const auto& variable : variables) setenv(variable.first, variable.second, 1);
        test::UseModuleAt(modulePath);
        Instance instance;
        CheckText(Header(instance.record())->plugLabel, plugLabel, what);
        ExitChild();
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "") << what;
}

// Each preferred language in turn, each as its whole code and then as its
// language alone: the first for which a catalogue is found gives the texts.
// Beside the module lie catalogues whose text 0 names their language.
TEST(Texts, ThePreferredLanguagesAreTriedInTurnWholeCodeThenLanguage) {
    struct Case {
        Variables variables;
        std::vector<std::string> catalogues;
        const char* plugLabel;
    };
    const Case cases[] = {
        {{{"LANGUAGE", "es:de"}}, {"de"}, "from de"},
        {{{"LANGUAGE", "pt_BR"}}, {"pt", "pt_BR"}, "from pt_BR"},
        {{{"LANGUAGE", "de_CH"}}, {"de"}, "from de"},
        {{{"LANG", "de_DE.UTF-8"}}, {"de"}, "from de"},
        {{{"LC_ALL", "de_DE.UTF-8@euro"}}, {"de", "de_DE"}, "from de_DE"},
        {{{"LANGUAGE", "ast"}}, {"as", "ast"}, "from ast"},
        {{{"LANGUAGE", "es:nl_BE"}, {"LANG", "fr_FR.UTF-8"}}, {"fr"}, "from fr"},
        {{{"LANGUAGE", "es::"}, {"LANG", "fr_FR"}}, {"fr"}, "from fr"},
        {{{"LANGUAGE", ""}, {"LC_ALL", "de_AT.UTF-8"}, {"LANG", "fr_FR"}}, {"de", "fr"}, "from de"},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "fr_CH"}, {"LANG", "de_DE"}}, {"de", "fr"}, "from fr"},
        {{{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, {"de"}, kBuiltIn[0]},
        {{{"LANG", "C.UTF-8"}}, {"de"}, kBuiltIn[0]},
        {{{"LANGUAGE", "es:POSIX:de"}}, {"de"}, kBuiltIn[0]},
        {{{"LANGUAGE", "es:nl"}}, {"de"}, kBuiltIn[0]},
        {{{"LANG", "../de"}}, {"de"}, kBuiltIn[0]},
        {{}, {"de"}, kBuiltIn[0]},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& variable : c.variables)
            shown += std::string(variable.first) + "=" + variable.second + " ";
        test::TempDir dir;
        std::string module = CopyModule(dir);
        for (const std::string& language : c.catalogues)
            cattest::Compile(dir.File("addon") + kCatalogFolder, language,
                             "language " + language + "\n0 from " + language + "\n");
        ExpectPlugLabel(c.variables, module, c.plugLabel, shown);
    }
}

// "pt_BR" is chained to "pt": a text that the first leaves out or empty
// comes from the second, and one that neither holds is the built-in one.
TEST(Texts, ARegionalCatalogueFallsBackToItsLanguageThenToTheBuiltInText) {
    test::TempDir dir;
    std::string module = CopyModule(dir);
    std::string folder = dir.File("addon") + kCatalogFolder;
    cattest::Compile(folder, "pt_BR", "language pt_BR\n0 Conectar um Duoslot\n3\n");
    cattest::Compile(folder, "pt",
                     "language pt\n0 Ligar um Duoslot\n3 Preferências\n"
                     "7 \\ecNão foi possível carregar o cartucho\\n\"%s\".\n");
    auto child = [&] {
        test::SetLocale("pt_BR");
        test::UseModuleAt(module);
        const char* const expected[11] = {
            "Conectar um Duoslot",
            kBuiltIn[1],
            kBuiltIn[2],
            "Preferências",
            kBuiltIn[4],
            kBuiltIn[5],
            kBuiltIn[6],
            "\x1b"
            "cNão foi possível carregar o cartucho\n\"%s\".",
            kBuiltIn[8],
            kBuiltIn[9],
            kBuiltIn[10],
        };
        CheckVisibleTexts(expected);
        ExitChild();
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// A module reached through a symbolic link has its catalogues beside the
// file itself, as the runtime loader records the path with its links
// resolved: not beside the link.
TEST(Texts, AModuleReachedThroughALinkFindsTheCatalogueBesideTheFile) {
    test::TempDir dir;
    std::string module = CopyModule(dir);
    cattest::Compile(dir.File("addon") + kCatalogFolder, "nl", "language nl\n0 beside the file\n");
    cattest::Compile(dir.File("linked") + kCatalogFolder, "nl", "language nl\n0 beside the link\n");
    std::string link = dir.File("linked/Duoslot.cardbay");
    std::filesystem::create_symlink("../addon/Duoslot.cardbay", link);
    ExpectPlugLabel({{"LANGUAGE", "nl"}}, link, "beside the file", "through a link");
}

// catalogtool names a catalogue only after a language the lookup can ask
// for: every code it accepts is found, and what it refuses (a codeset, a
// modifier, a list, the built-in locale, a path) the lookup never asks for.
TEST(Texts, EveryCodeCatalogtoolAcceptsIsOneTheLookupOpens) {
    for (const char* code :
         {"de", "ast", "pt_BR", "es_419", "sr_Latn", "ca_ES_valencia", "zh_Hant_TW"}) {
        test::TempDir dir;
        std::string module = CopyModule(dir);
        std::string label = std::string("from ") + code;
        cattest::Compile(dir.File("addon") + kCatalogFolder, code,
                         std::string("language ") + code + "\n0 " + label + "\n");
        ExpectPlugLabel({{"LANGUAGE", code}}, module, label.c_str(), code);
    }
    test::TempDir dir;
    for (const char* code : {"de.UTF-8", "de@euro", "de:fr", "C", "POSIX", "../de"}) {
        std::string source = dir.File("x.txt");
        cattest::WriteText(source, std::string("language ") + code + "\n0 x\n");
        cattest::ToolRun run = cattest::RunTool({"compile", source, dir.File("x.catalog")});
        EXPECT_EQ(run.status, 1) << code;
        EXPECT_NE(run.err.find("is no language code"), std::string::npos)
            << code << ": " << run.err;
    }
}

// A text the catalogue leaves empty or lacks is the built-in one.
TEST(Texts, AnEmptyOrMissingTranslationGivesTheBuiltInText) {
    test::TempDir dir;
    std::string module = CopyModule(dir);
    cattest::Compile(dir.File("addon") + kCatalogFolder, "nl",
                     "language nl\n"
                     "0 Een Duoslot insteken\n"
                     "3\n"
                     "7 \\ecKan de cartridge niet laden:\\n\"%s\".\n"
                     "9 Oké  \n");
    auto child = [&] {
        test::SetLocale("nl");
        test::UseModuleAt(module);
        const char* const expected[12] = {
            "Een Duoslot insteken",
            kBuiltIn[1],
            kBuiltIn[2],
            kBuiltIn[3],
            kBuiltIn[4],
            kBuiltIn[5],
            kBuiltIn[6],
            "\x1b"
            "cKan de cartridge niet laden:\n\"%s\".",
            kBuiltIn[8],
            "Oké  ",
            kBuiltIn[10],
            kBuiltIn[11],
        };
        CheckVisibleTexts(expected);
        ExitChild();
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// Only the escape byte and c at the start ask for centring: a warning text
// without them (from a catalogue that no catalogtool wrote) is shown whole,
// as the alert lays it out by itself.
TEST(Texts, AWarningWithoutTheCentreCodeIsShownWholeAndLeftAligned) {
    test::TempDir dir;
    std::string module = CopyModule(dir);
    std::string path = cattest::Compile(dir.File("addon") + kCatalogFolder, "nl",
                                        "language nl\n7 \\ecKan %s niet laden.\n");
    // Same length, so the catalogue still reads: its fingerprint sums keys.
    cattest::Bytes bytes = cattest::ReadBytes(path);
    std::string code(kCentreCode);
    auto at = std::search(bytes.begin(), bytes.end(), code.begin(), code.end());
    ASSERT_NE(at, bytes.end());
    at[0] = '>';
    at[1] = '>';
    cattest::WriteFile(path, bytes);
    auto child = [&] {
        test::SetLocale("nl");
        test::UseModuleAt(module);
        Instance instance;
        standin::ClearAlerts();
        instance.Show();
        instance.Choose("/nonexistent/x.cpr");
        std::vector<standin::SeenAlert> alerts = standin::Alerts();
        Check(alerts.size() == 1, "one alert");
        if (alerts.size() == 1) {
            CheckText(alerts[0].text.c_str(), ">>Kan /nonexistent/x.cpr niet laden.", "text");
            Check(alerts[0].textAlignment == B_ALIGN_LEFT, "left-aligned");
        }
        ExitChild();
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// The module's folder first, then the user's data folder, then the
// system's in their order; a damaged catalogue counts as none and the
// search goes on, and with none left the texts are the built-in ones.
TEST(Texts, TheFirstCatalogueThatReadsWinsDamagedOnesCountAsNone) {
    enum Kind { kNone, kGood, kWrongFingerprint, kCutShort, kNotAMessage, kFolder };
    struct Case {
        const char* what;
        Kind beside, home, system1, system2;
        const char* plugLabel;  // whose catalogue was read
    };
    const Case cases[] = {
        {"all good", kGood, kGood, kGood, kGood, "from beside"},
        {"none beside", kNone, kGood, kGood, kGood, "from home"},
        {"damaged", kWrongFingerprint, kCutShort, kNotAMessage, kGood, "from system2"},
        {"a folder and damage", kFolder, kNone, kCutShort, kGood, "from system2"},
        {"all damaged", kWrongFingerprint, kCutShort, kNotAMessage, kWrongFingerprint, kBuiltIn[0]},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        std::string module = CopyModule(dir);
        auto place = [&](const std::string& root, Kind kind, const char* name) {
            std::string folder = root + kCatalogFolder;
            if (kind == kNone) return;
            if (kind == kFolder) {
                std::filesystem::create_directories(folder + "/nl.catalog");
                return;
            }
            std::string path = cattest::Compile(
                folder, "nl", std::string("language nl\n0 from ") + name + "\n3 Voorkeuren\n");
            cattest::Bytes bytes = cattest::ReadBytes(path);
            if (kind == kWrongFingerprint) {
                std::string field("c:fpr", 6);
                auto at = std::search(bytes.begin(), bytes.end(), field.begin(), field.end());
                at[6] ^= 1;
            } else if (kind == kCutShort) {
                bytes.pop_back();
            } else if (kind == kNotAMessage) {
                std::string text = "language nl\n0 from nowhere\n";
                bytes.assign(text.begin(), text.end());
            }
            cattest::WriteFile(path, bytes);
        };
        place(dir.File("addon"), c.beside, "beside");
        place(dir.File("home"), c.home, "home");
        place(dir.File("system1"), c.system1, "system1");
        place(dir.File("system2"), c.system2, "system2");
        auto child = [&] {
            test::SetLocale("nl", dir.File("home"),
                            dir.File("system1") + ":relative/ignored:" + dir.File("system2"));
            test::UseModuleAt(module);
            Instance instance;
            CheckText(Header(instance.record())->plugLabel, c.plugLabel, c.what);
            ExitChild();
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "") << c.what;
    }
}

// With XDG_DATA_HOME unset the user's data folder is ~/.local/share.
TEST(Texts, TheUsersDataFolderDefaultsToTheHomeFolders) {
    test::TempDir dir;
    std::string module = CopyModule(dir);
    cattest::Compile(dir.File("home/.local/share") + kCatalogFolder, "nl",
                     "language nl\n0 Een Duoslot insteken\n");
    auto child = [&] {
        test::SetLocale("nl");
        unsetenv("XDG_DATA_HOME");
        setenv("HOME", dir.File("home").c_str(), 1);
        test::UseModuleAt(module);
        Instance instance;
        CheckText(Header(instance.record())->plugLabel, "Een Duoslot insteken", "plugLabel");
        ExitChild();
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// The three texts formatted with a path, as their alerts show them: 7 for a
// file that does not load, 11 for the recovery copy that a save left for
// it, 8 for a save that fails (here under a file size limit that neither
// the file nor a copy fits).
void CheckPathTexts(const test::TempDir& dir, const char* const expected[12]) {
    std::string bad = dir.File("bad.xpr");
    cattest::WriteText(bad, "not a cartridge");
    std::string recovery = dir.File("state") + "/duoslot/recovery";
    std::filesystem::create_directories(recovery);
    std::string copy = recovery + "/" + files::RecoveryCopyName(std::filesystem::canonical(bad));
    cattest::WriteText(copy, "the image that was being saved");
    setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
    std::string good = dir.File("good.xpr");
    test::WriteFile(good, test::ExtendedImage(32));

    // Each is shown without its centre code, centred.
    auto formatted = [](const char* format, const std::string& path) {
        Check(std::string(format).compare(0, 2, kCentreCode) == 0, "a centre code");
        char text[512];
        snprintf(text, sizeof text, format + 2, path.c_str());
        return std::string(text);
    };
    auto centred = [](const std::vector<standin::SeenAlert>& alerts) {
        for (const standin::SeenAlert& alert : alerts)
            Check(alert.textAlignment == B_ALIGN_CENTER, "alert text centred");
    };
    Instance instance;
    CheckText(Header(instance.record())->plugLabel, expected[0], "plugLabel");
    instance.Show();
    standin::ClearAlerts();
    instance.Choose(bad);
    std::vector<standin::SeenAlert> alerts = standin::Alerts();
    Check(alerts.size() == 2, "two alerts for the file that does not load");
    if (alerts.size() == 2) {
        CheckText(alerts[0].text.c_str(), formatted(expected[7], bad).c_str(), "text 7");
        CheckText(alerts[1].text.c_str(), formatted(expected[11], copy).c_str(), "text 11");
    }
    centred(alerts);
    standin::ClearAlerts();
    instance.Choose(good);
    instance.Program(3, 0x0010, 0xFF);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    instance.Eject();
    alerts = standin::Alerts();
    Check(alerts.size() == 1, "one alert for the failed save");
    if (alerts.size() == 1)
        CheckText(alerts[0].text.c_str(), formatted(expected[8], good).c_str(), "text 8");
    centred(alerts);
}

TEST(Texts, TheTextsThatNameAFileInEnglishAndFromTheGermanCatalogue) {
    for (const char* language : {"en", "de"}) {
        test::TempDir dir;
        auto child = [&] {
            test::SetLocale(language);
            CheckPathTexts(dir, std::string(language) == "de" ? kGerman : kBuiltIn);
            ExitChild();
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "") << language;
    }
}

// Catalogues come from the user's data folders too, and catalogtool is not
// there to refuse one: a translation of 7, 8 or 11 that holds more than its
// one %s (eleven of them, or a %n that would write through an argument
// that is not there) is not used, and the alert shows the English text.
// The catalogue is written by catalogtool with stand-in texts of the same
// length, then changed by hand.
TEST(Texts, TranslationsThatWouldFormatMoreThanThePathAreNotUsed) {
    struct Case {
        const char* what;
        std::string texts[3];  // for 7, 8 and 11, each 24 bytes after the escape and c
        bool used;
    };
    const Case cases[] = {
        {"one %s each, as catalogtool keeps them",
         {"Laden mislukt: %s.......", "Opslaan mislukt: %s.....", "Een kopie staat in %s..."},
         true},
        {"eleven %s", {"%s%s%s%s%s%s%s%s%s%s%s.."}, false},
        {"%n before the path",
         {"%n%s....................", "%n%s....................", "%n%s...................."},
         false},
        {"%s%s",
         {"Opslaan mislukt: %s%s...", "Opslaan mislukt: %s%s...", "Opslaan mislukt: %s%s..."},
         false},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        std::string module = CopyModule(dir);
        std::string path = cattest::Compile(dir.File("addon") + kCatalogFolder, "nl",
                                            "language nl\n0 Een Duoslot insteken\n"
                                            "7 \\ecAAAAAAAAAAAAAAAAAAAA%s..\n"
                                            "8 \\ecBBBBBBBBBBBBBBBBBBBB%s..\n"
                                            "11 \\ecCCCCCCCCCCCCCCCCCCCC%s..\n");
        cattest::Bytes bytes = cattest::ReadBytes(path);
        const char* stand[3] = {"AAAAAAAAAAAAAAAAAAAA%s..", "BBBBBBBBBBBBBBBBBBBB%s..",
                                "CCCCCCCCCCCCCCCCCCCC%s.."};
        std::string expected[3];
        for (int i = 0; i < 3; ++i) {
            std::string text = c.texts[i].empty() ? c.texts[0] : c.texts[i];
            ASSERT_EQ(text.size(), 24u) << c.what;
            std::string from = stand[i];
            auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
            ASSERT_NE(at, bytes.end());
            std::copy(text.begin(), text.end(), at);
            expected[i] =
                "\x1b"
                "c" +
                text;
        }
        cattest::WriteFile(path, bytes);
        auto child = [&] {
            test::SetLocale("nl");
            test::UseModuleAt(module);
            const char* texts[12];
            for (int id = 0; id < 12; ++id) texts[id] = kBuiltIn[id];
            texts[0] = "Een Duoslot insteken";  // the catalogue is read
            if (c.used) {
                texts[7] = expected[0].c_str();
                texts[8] = expected[1].c_str();
                texts[11] = expected[2].c_str();
            }
            CheckPathTexts(dir, texts);
            ExitChild();
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "") << c.what;
    }
}

}  // namespace
