// The module's texts, with and without a catalogue. The module fetches its
// catalogue once per process, at the first text it needs, so every case
// here runs in a child process of its own (a death test that must exit 0):
// the parent never loads the module.
#include <Catalog.h>
#include <LocaleRoster.h>
#include <StandIn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/module/Support.h"

namespace {

using test::Instance;

const char* const kBuiltIn[11] = {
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
};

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

// The texts as a person sees them: the header the host shows, the box, the
// chooser, the eject button, a failed load's alert.
void CheckVisibleTexts(const char* const expected[11]) {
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
        char text[256];
        snprintf(text, sizeof text, expected[7], "/nonexistent/x.cpr");
        CheckText(alerts[0].title.c_str(), expected[2], "alert title");
        CheckText(alerts[0].text.c_str(), text, "alert text");
        Check(alerts[0].buttons.size() == 1, "one button");
        if (alerts[0].buttons.size() == 1)
            CheckText(alerts[0].buttons[0].c_str(), expected[9], "alert button");
    }
}

void NoCatalogue() {
    BLocaleRoster::Default()->SetCatalog(nullptr);
    CheckVisibleTexts(kBuiltIn);
    Instance another;
    Check(BLocaleRoster::Default()->CatalogRequests() == 1, "the roster was asked again");
    _exit(failures == 0 ? 0 : 1);
}

void CatalogueFromTheSourceTexts() {
    static BCatalog catalog;
    Check(catalog.ReadCatkeys(DUOSLOT_CATKEYS_PATH) == B_OK, "catkeys read");
    for (uint32 id = 0; id <= 10; ++id)
        Check(catalog.GetString(id) != nullptr, "catkeys entry " + std::to_string(id));
    BLocaleRoster::Default()->SetCatalog(&catalog);
    CheckVisibleTexts(kBuiltIn);
    _exit(failures == 0 ? 0 : 1);
}

// A translation for some ids, an empty one for id 3 (falls back), none for
// the others; the first texts asked for from many threads at once.
void TranslatedFromManyThreads() {
    static BCatalog catalog;
    catalog.SetString(0, "Einen Duoslot einstecken");
    catalog.SetString(2, "Duoschacht");
    catalog.SetString(3, "");
    catalog.SetString(7,
                      "\x1b"
                      "cKann Modul nicht laden\n\"%s\".");
    catalog.SetString(9, "Gut  ");
    BLocaleRoster::Default()->SetCatalog(&catalog);

    const char* const expected[11] = {
        "Einen Duoslot einstecken",
        kBuiltIn[1],
        "Duoschacht",
        kBuiltIn[3],
        kBuiltIn[4],
        kBuiltIn[5],
        kBuiltIn[6],
        "\x1b"
        "cKann Modul nicht laden\n\"%s\".",
        kBuiltIn[8],
        "Gut  ",
        kBuiltIn[10],
    };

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
        CheckText(Header(record)->name, expected[2], "name from a thread");
        CheckText(Header(record)->plugLabel, expected[0], "plugLabel from a thread");
        delete Header(record)->prefsView;
        test::Loaded().DeletePlugin(record);
    }
    CheckVisibleTexts(expected);
    _exit(failures == 0 ? 0 : 1);
}

TEST(Texts, WithoutACatalogueComeFromTheBuiltInTable) {
    EXPECT_EXIT(NoCatalogue(), ::testing::ExitedWithCode(0), "");
}

TEST(Texts, TheCatalogueSourceTextsMatchTheBuiltInTable) {
    EXPECT_EXIT(CatalogueFromTheSourceTexts(), ::testing::ExitedWithCode(0), "");
}

TEST(Texts, TranslationsWinEmptyOnesFallBackFetchedOnceFromManyThreads) {
    EXPECT_EXIT(TranslatedFromManyThreads(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
