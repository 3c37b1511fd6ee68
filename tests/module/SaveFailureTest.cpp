// A save that really fails: the child process that runs the module may
// write no file beyond 64 KB (RLIMIT_FSIZE, which binds root as well), so
// writing an image of 512 KB back fails part way. The warning must name the
// file, the image must be gone, and the file on disk must be as it was.
// Each case forks before the module is loaded, so the limit and the module
// live and die with the child; the parent checks the file.
#include <StandIn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tests/module/Support.h"

namespace {

using test::Instance;

int failures = 0;

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "mismatch: %s\n", what);
        ++failures;
    }
}

void LimitFileSize() {
    signal(SIGXFSZ, SIG_IGN);  // a short write instead of the signal
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
}

void CheckSaveWarning(const std::string& path) {
    std::vector<standin::SeenAlert> alerts = standin::Alerts();
    Check(alerts.size() == 1, "exactly one alert");
    if (alerts.empty()) return;
    const std::string text =
        "\x1b"
        "cImpossible to save modification to cartridge\n\"" +
        path + "\".";
    Check(alerts[0].title == "Duoslot", "title");
    Check(alerts[0].text == text, "text 8 with the path");
    Check(alerts[0].buttons == std::vector<std::string>{"Ok  "}, "one Ok button");
    Check(alerts[0].width == B_WIDTH_AS_USUAL, "button width");
    Check(alerts[0].type == B_WARNING_ALERT, "warning type");
}

// Runs scenario in a child; true when it exited 0.
bool InChild(const std::function<void()>& scenario) {
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        scenario();
        _exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SaveFailure : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteFile(path, test::ExtendedImage(32));
        original = test::ReadFile(path);
    }
    test::TempDir dir;
    std::string path = dir.File("big.xpr");
    std::vector<uint8_t> original;
};

TEST_F(SaveFailure, OnEjectWarnsFreesTheImageAndKeepsTheFile) {
    EXPECT_TRUE(InChild([&] {
        Instance instance;
        instance.Show();
        instance.Choose(path);
        Check(instance.data()->cartridge != nullptr, "loaded");
        instance.Program(3, 0x0010, 0xFF);
        LimitFileSize();
        instance.Eject();
        Check(instance.data()->cartridge == nullptr, "slot empty");
        Check(instance.data()->cartridgeChanged == 1, "change flagged");
        CheckSaveWarning(path);
    }));
    EXPECT_EQ(test::ReadFile(path), original);
}

TEST_F(SaveFailure, OnChoosingAnotherFileWarnsThenLoadsIt) {
    std::string other = dir.File("small.cpr");
    test::WriteFile(other, test::PlainImage(1));
    EXPECT_TRUE(InChild([&] {
        Instance instance;
        instance.Show();
        instance.Choose(path);
        instance.Program(3, 0x0010, 0xFF);
        LimitFileSize();
        instance.Choose(other);
        Check(instance.data()->cartridge != nullptr &&
                  std::string(instance.data()->cartridge->path) == other,
              "the other file inserted");
        CheckSaveWarning(path);
    }));
    EXPECT_EQ(test::ReadFile(path), original);
}

TEST_F(SaveFailure, InDeletePluginWarnsAndReleases) {
    EXPECT_TRUE(InChild([&] {
        Instance instance;
        instance.Show();
        instance.Choose(path);
        instance.Program(3, 0x0010, 0xFF);
        LimitFileSize();
        // DeletePlugin's eject takes no lock: the host's mutex stays free.
        bool mutexFree = false;
        standin::SetAlertListener([&](const standin::SeenAlert&) {
            mutexFree = pthread_mutex_trylock(instance.mutex()) == 0;
            if (mutexFree) pthread_mutex_unlock(instance.mutex());
        });
        instance.Delete();
        standin::SetAlertListener(nullptr);
        CheckSaveWarning(path);
        Check(mutexFree, "the host's mutex free during DeletePlugin's save warning");
    }));
    EXPECT_EQ(test::ReadFile(path), original);
}

}  // namespace
