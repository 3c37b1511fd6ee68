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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "files/SafeWrite.h"
#include "tests/files/Interposer.h"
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
    // As shown: the escape byte and c that begin text 8 become the centring.
    const std::string text = "Impossible to save modification to cartridge\n\"" + path + "\".";
    Check(alerts[0].title == "Duoslot", "title");
    Check(alerts[0].text == text, "text 8 with the path");
    Check(alerts[0].textAlignment == B_ALIGN_CENTER, "centred");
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

// One row per way the user's change reaches the eject: the warning names the
// file, the image is gone, and the file on disk is as it was.
struct FailureCase {
    const char* name;
    // What the user does once the image is modified and the limit is set.
    std::function<void(Instance&, const std::string& other)> action;
    // What must hold afterwards, besides the warning; runs in the child.
    std::function<void(Instance&, const std::string& other)> check;
};

class SaveFailure : public ::testing::TestWithParam<FailureCase> {
protected:
    void SetUp() override {
        test::WriteFile(path, test::ExtendedImage(32));
        test::WriteFile(other, test::PlainImage(1));
        original = test::ReadBytes(path);
    }
    test::TempDir dir;
    std::string path = dir.File("big.xpr");
    std::string other = dir.File("small.cpr");
    std::vector<uint8_t> original;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

TEST_P(SaveFailure, WarnsWithThePathAndKeepsTheFile) {
    const FailureCase& c = GetParam();
    EXPECT_TRUE(InChild([&] {
        Instance instance;
        instance.Show();
        instance.Choose(path);
        Check(instance.record()->cartridge != nullptr, "loaded");
        instance.Program(3, 0x0010, 0xFF);
        LimitFileSize();
        c.action(instance, other);
        CheckSaveWarning(path);
        c.check(instance, other);
    }));
    EXPECT_EQ(test::ReadBytes(path), original);
}

INSTANTIATE_TEST_SUITE_P(
    Module, SaveFailure,
    ::testing::Values(
        FailureCase{"on_eject", [](Instance& instance, const std::string&) { instance.Eject(); },
                    [](Instance& instance, const std::string&) {
                        Check(instance.record()->cartridge == nullptr, "slot empty");
                        Check(instance.record()->cartridgeChanged == 1, "change flagged");
                    }},
        FailureCase{"on_choosing_another_file",
                    [](Instance& instance, const std::string& other) { instance.Choose(other); },
                    [](Instance& instance, const std::string& other) {
                        Check(instance.record()->cartridge != nullptr &&
                                  std::string(instance.record()->cartridge->path) == other,
                              "the other file inserted");
                    }},
        // DeletePlugin's eject takes no lock: the host's mutex stays free.
        FailureCase{"in_delete_plugin",
                    [](Instance& instance, const std::string&) {
                        bool mutexFree = false;
                        standin::SetAlertListener([&](const standin::SeenAlert&) {
                            mutexFree = pthread_mutex_trylock(instance.mutex()) == 0;
                            if (mutexFree) pthread_mutex_unlock(instance.mutex());
                        });
                        instance.Delete();
                        standin::SetAlertListener(nullptr);
                        Check(mutexFree,
                              "the host's mutex free during DeletePlugin's save warning");
                    },
                    [](Instance&, const std::string&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the folder refuses a new file but the file may be written, the
// changes are kept in the file itself and no warning comes. Runs as a user
// whom the folder's mode binds (root drops to nobody).
TEST(SaveInPlace, AFolderThatRefusesANewFileStillKeepsTheChanges) {
    test::TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    std::string path = dir.File("cart.xpr");
    test::WriteFile(path, test::ExtendedImage(32));
    chmod(path.c_str(), 0666);
    chmod(dir.Path().c_str(), 0555);
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
        Instance instance;
        instance.Show();
        instance.Choose(path);
        instance.Program(3, 0x0010, 0xFF);
        instance.Eject();
        Check(standin::Alerts().empty(), "no warning");
        _exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    chmod(dir.Path().c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot drop to an ordinary user here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<uint8_t> saved = test::ReadBytes(path);
    ASSERT_GT(saved.size(), test::SavedPageOffset(3) + 0x10);
    EXPECT_EQ(saved[test::SavedPageOffset(3) + 0x10], 0xFF);
}

std::string Text(const char* format, const std::string& path) {
    char text[1024];
    snprintf(text, sizeof text, format, path.c_str());
    return text;
}

// As the alerts show them: without the centre code, centred.
const char kSaveFailed[] = "Impossible to save modification to cartridge\n\"%s\".";
const char kLoadFailed[] = "Impossible to load cartridge\n\"%s\".";
const char kRecoveryCopy[] =
    "A save of this cartridge may have stopped part way.\n"
    "A complete copy of what it was saving is kept in\n\"%s\".";

void CheckAlerts(const std::vector<std::string>& texts, const char* what) {
    std::vector<standin::SeenAlert> alerts = standin::Alerts();
    std::vector<std::string> seen;
    for (const standin::SeenAlert& alert : alerts) {
        seen.push_back(alert.text);
        Check(alert.title == "Duoslot" && alert.buttons == std::vector<std::string>{"Ok  "} &&
                  alert.type == B_WARNING_ALERT && alert.textAlignment == B_ALIGN_CENTER,
              what);
    }
    if (seen != texts) {
        fprintf(stderr, "%s: %zu alerts:\n", what, seen.size());
        for (const std::string& text : seen) fprintf(stderr, "  [%s]\n", text.c_str());
    }
    Check(seen == texts, what);
    standin::ClearAlerts();
}

// Where the file can only be written in place (here a bind mount's EBUSY
// stops the rename) and that write fails, the recovery copy holds the
// whole image: the save's warning comes, then one naming the copy, and a
// later load of the file names it again, whether the file loads or not.
TEST(RecoveryCopy, ASaveThatLeavesOneNamesItAndSoDoesEveryLoadOfTheFile) {
    test::TempDir dir;
    std::string path = dir.File("cart.xpr");
    test::WriteFile(path, test::ExtendedImage(32));
    std::string recovery = dir.File("state") + "/duoslot/recovery";
    EXPECT_TRUE(InChild([&] {
        setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
        Instance instance;
        instance.Show();
        instance.Choose(path);
        instance.Program(3, 0x0010, 0xFF);
        standin::ClearAlerts();
        interposer::Start();
        interposer::AddRule(
            interposer::Rule{[](const interposer::Event& e) {
                                 return e.call == interposer::Call::kRename &&
                                        e.path.find("/.duoslot-") != std::string::npos &&
                                        e.path.find("/recovery/") == std::string::npos;
                             },
                             0, -1, EBUSY});
        interposer::AddRule(interposer::Rule{[&](const interposer::Event& e) {
                                                 return e.call == interposer::Call::kPwrite &&
                                                        e.path == path;
                                             },
                                             0, -1, EIO});
        instance.Eject();
        interposer::Stop();
        std::string copy = files::FindRecoveryCopy(recovery.c_str(), path.c_str());
        Check(!copy.empty(), "a copy stays");
        CheckAlerts({Text(kSaveFailed, path), Text(kRecoveryCopy, copy)}, "after the save");
        std::vector<uint8_t> saved = test::ReadBytes(copy);
        Check(saved.size() == 12 + 32 * 16392u && saved[test::SavedPageOffset(3) + 0x10] == 0xFF,
              "the copy holds the whole new image");

        instance.Choose(path);
        Check(instance.record()->cartridge != nullptr, "the file as it is loads");
        CheckAlerts({Text(kRecoveryCopy, copy)}, "a load that works");
        instance.Eject();
        test::WriteFile(path, {'R', 'I', 'F', 'F'});
        instance.Choose(path);
        CheckAlerts({Text(kLoadFailed, path), Text(kRecoveryCopy, copy)}, "a load that fails");
        Check(test::ReadBytes(copy) == saved, "the copy is left as it is");
    }));
}

}  // namespace
