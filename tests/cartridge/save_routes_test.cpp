// SaveCPR on every route it can take, each under every fault and every
// crash that its system calls can meet: the n-th call of each kind failing
// in turn, and the process killed before each of its calls in turn. The
// routes themselves come from the calls that a file system, a full disk or
// a bind mount would fail. Whatever happens, the file is its old image, its
// new one, or (where the save went into the file itself) the recovery copy
// holds the whole new image and the save named it; never a loss. Each case
// runs in a child process; the counts of what came out are printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "ImageFiles.h"
#include "files/SafeWrite.h"
#include "tests/files/Interposer.h"

using namespace cprtest;
using interposer::Call;
using interposer::Event;
using interposer::Rule;

namespace {

bool BesideTarget(const Event& event) {
    return event.path.find("/.duoslot-") != std::string::npos &&
           event.path.find("/recovery/") == std::string::npos;
}

bool InRecovery(const Event& event) {
    return event.path.find("/duoslot/recovery/") != std::string::npos;
}

Rule Fail(Call call, bool (*where)(const Event&), int error) {
    return Rule{[=](const Event& e) { return e.call == call && where(e); }, 0, -1, error};
}

Rule FailCreate(bool (*where)(const Event&), int error) {
    return Rule{
        [=](const Event& e) { return e.call == Call::kOpen && (e.flags & O_CREAT) && where(e); }, 0,
        -1, error};
}

struct RouteCase {
    const char* name;
    std::vector<Rule> rules;  // what makes the save take this route
    bool needsRoot;
    // With no room for a copy the file is written in place without one
    // (and the trace says so): a failure or a crash part way leaves it
    // mixed, the one loss that route can have.
    bool withoutCopy;
};

void PrintTo(const RouteCase& c, std::ostream* out) {
    *out << c.name;
}

const RouteCase kRoutes[] = {
    {"temporary", {}, false, false},
    {"bind_mounted_file", {Fail(Call::kRename, BesideTarget, EBUSY)}, false, false},
    {"another_file_system", {Fail(Call::kRename, BesideTarget, EXDEV)}, false, false},
    {"full_disk_beside_it", {Fail(Call::kWrite, BesideTarget, ENOSPC)}, false, false},
    {"folder_refuses_a_new_file", {FailCreate(BesideTarget, EACCES)}, false, false},
    {"owner_not_kept", {Fail(Call::kFchown, BesideTarget, EPERM)}, true, false},
    {"no_preallocation",
     {FailCreate(BesideTarget, EACCES), Rule{interposer::Is(Call::kFallocate), 0, -1, EOPNOTSUPP}},
     false,
     false},
    {"no_room_for_a_copy",
     {FailCreate(BesideTarget, EACCES), Fail(Call::kWrite, InRecovery, ENOSPC)},
     false,
     true},
};

// The calls that a fault is injected into, each kind in turn.
const Call kFaultKinds[] = {Call::kOpen,   Call::kWrite,     Call::kPwrite,    Call::kFsync,
                            Call::kRename, Call::kFchown,    Call::kFchmod,    Call::kFsetxattr,
                            Call::kMkdir,  Call::kFtruncate, Call::kFallocate, Call::kUnlink};

Call CallNamed(const std::string& name) {
    for (int call = 0; call <= int(Call::kGetentropy); ++call)
        if (name == interposer::Name(Call(call))) return Call(call);
    ADD_FAILURE() << "no call named " << name;
    return Call::kClose;
}

// What one child's save did, and what it left.
struct Outcome {
    bool killed = false;
    bool saved = false;
    std::string named;  // the recovery copy the save named
    Bytes file;
    Bytes copy;
    bool copyLeft = false;
    std::string copyPath;
};

class SaveRoutes : public ::testing::TestWithParam<RouteCase> {
protected:
    void SetUp() override {
        if (GetParam().needsRoot && geteuid() != 0)
            GTEST_SKIP() << "only root can give the file another owner";
        // Another layout than the one saved (a chunk before the pages), so
        // that a mix of old and new is neither.
        std::vector<Chunk> chunks = {Nbbk(32)};
        for (int page = 0; page < 32; ++page) chunks.push_back(Cx(page, PageData(page)));
        old_ = Riff("CXME", chunks);
        TempDir reference;
        Loaded loaded = LoadBytes(reference, old_, "reference.xpr");
        ASSERT_TRUE(loaded.image);
        Modify(loaded.image.get());
        StdoutCapture quiet;
        ASSERT_TRUE(SaveCPR(loaded.image.get()));
        quiet.Stop();
        new_ = ReadBytes(reference.File("reference.xpr"));
        ASSERT_NE(new_, old_);
    }

    static void Modify(CartridgeImageData* cart) {
        StdoutCapture quiet;
        WriteCPR(cart, 1, 0x1555, 0xAA);
        WriteCPR(cart, 0, 0x2AAA, 0x55);
        WriteCPR(cart, 1, 0x1555, 0xA0);
        WriteCPR(cart, 3, 0x0123, 0x81);
    }

    // Saves a modified image of the old file in a child, with the route's
    // rules and the extra ones; the calls it made go to *log when given.
    Outcome Run(const std::vector<Rule>& extra, std::vector<Event>* log = nullptr) {
        TempDir dir;
        std::string path = dir.File("cart.xpr");
        WriteFile(path, old_);
        if (GetParam().needsRoot && chown(path.c_str(), 65534, 65534) != 0) ADD_FAILURE();
        std::string state = dir.File("state");
        int pipeFds[2];
        if (pipe(pipeFds) != 0) ADD_FAILURE();
        fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            close(pipeFds[0]);
            setenv("XDG_STATE_HOME", state.c_str(), 1);
            if (!freopen("/dev/null", "w", stdout)) _exit(3);
            CartridgeImageData* cart = LoadCPR(path.c_str());
            if (!cart) _exit(4);
            Modify(cart);
            interposer::Start();
            for (const Rule& rule : GetParam().rules) interposer::AddRule(rule);
            for (const Rule& rule : extra) interposer::AddRule(rule);
            bool saved = SaveCPR(cart);
            std::vector<Event> seen = interposer::Stop();
            std::string report = std::string(saved ? "1" : "0") + std::to_string(seen.size()) +
                                 "\n" + (cart->recoveryCopy ? cart->recoveryCopy : "") + "\n";
            for (const Event& e : seen)
                report += std::string(interposer::Name(e.call)) + " " + e.path + "\n";
            if (!files::WriteAll(pipeFds[1], report.data(), report.size())) _exit(5);
            FreeCPR(cart);
            _exit(0);
        }
        close(pipeFds[1]);
        std::string report = support::ReadToEnd(pipeFds[0], "the child's report");
        close(pipeFds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        Outcome outcome;
        outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!outcome.killed) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
            size_t line = report.find('\n'), second = report.find('\n', line + 1);
            EXPECT_NE(second, std::string::npos) << report;
            if (second == std::string::npos) return outcome;
            outcome.saved = report[0] == '1';
            outcome.named = report.substr(line + 1, second - line - 1);
            if (log) {
                size_t at = second + 1;
                while (at < report.size()) {
                    size_t end = report.find('\n', at);
                    std::string entry = report.substr(at, end - at);
                    Event event;
                    size_t space = entry.find(' ');
                    event.call = CallNamed(entry.substr(0, space));
                    event.path = entry.substr(space + 1);
                    log->push_back(event);
                    at = end + 1;
                }
            }
        }
        outcome.file = ReadBytes(path);
        std::string recovery = state + "/duoslot/recovery";
        struct stat status2;
        if (stat(recovery.c_str(), &status2) == 0) {
            for (const std::string& name : FolderEntries(recovery)) {
                if (name.rfind(".duoslot-", 0) == 0) continue;  // a killed copy's temporary
                EXPECT_FALSE(outcome.copyLeft) << "two copies for one file";
                outcome.copyLeft = true;
                outcome.copyPath = recovery + "/" + name;
                outcome.copy = ReadBytes(outcome.copyPath);
            }
        }
        // The next load says where the copy is, and loads the file as it is.
        if (outcome.copyLeft) {
            const char* before = getenv("XDG_STATE_HOME");
            std::string saved = before ? before : "";
            setenv("XDG_STATE_HOME", state.c_str(), 1);
            Loaded again = LoadPath(path);
            if (before) {
                setenv("XDG_STATE_HOME", saved.c_str(), 1);
            } else {
                unsetenv("XDG_STATE_HOME");
            }
            std::string expected =
                "File: " + path + "\nRecovery copy of an earlier save: " + outcome.copyPath + "\n";
            EXPECT_EQ(again.output.compare(0, expected.size(), expected), 0)
                << again.output.substr(0, 300);
            EXPECT_EQ(ReadBytes(path), outcome.file) << "never restored by itself";
        }
        return outcome;
    }

    // Never lost: where the file is neither old nor new, a complete copy of
    // the new image stands, and a save that ended named it.
    std::string Judge(const Outcome& o, const std::string& what) {
        bool isOld = o.file == old_, isNew = o.file == new_;
        bool copyWhole = o.copyLeft && o.copy == new_;
        // The file is whole, or a copy stands in for it.
        bool kept = isOld || isNew || copyWhole || GetParam().withoutCopy;
        if (o.copyLeft && !copyWhole) return what + ": an incomplete recovery copy";
        if (!o.killed) {
            if (o.saved && !isNew) return what + ": saved, but the file is not the new image";
            if (!o.saved && !kept)
                return what + ": failed, the file is mixed and no copy holds the image";
            // A copy that could not be removed once the file held the image
            // is the same image, and no news.
            if (!o.saved && o.copyLeft && o.named != o.copyPath)
                return what + ": the copy stayed and the save named \"" + o.named + "\"";
            if (!o.copyLeft && !o.named.empty()) return what + ": named a copy that is not there";
        } else if (!kept) {
            return what + ": killed, the file is mixed and no copy holds the image";
        }
        std::string kind = o.killed ? "killed: " : o.saved ? "saved: " : "failed: ";
        kind += isOld ? "old" : isNew ? "new" : "mixed";
        if (o.copyLeft) kind += " + copy";
        ++counts_[kind];
        return "";
    }

    void PrintCounts(const std::string& title) {
        std::string line = std::string(GetParam().name) + ", " + title + ":";
        for (const auto& entry : counts_)
            line += " " + entry.first + " " + std::to_string(entry.second) + ";";
        printf("%s\n", line.c_str());
        RecordProperty("counts", line);
    }

    Bytes old_, new_;
    std::map<std::string, int> counts_;
};

TEST_P(SaveRoutes, TheRouteItselfSavesTheNewImage) {
    std::vector<Event> log;
    Outcome clean = Run({}, &log);
    EXPECT_TRUE(clean.saved);
    EXPECT_EQ(clean.file, new_);
    EXPECT_FALSE(clean.copyLeft);
    EXPECT_TRUE(clean.named.empty());
    EXPECT_EQ(Judge(clean, "clean"), "");
}

TEST_P(SaveRoutes, EveryInjectedFaultLeavesTheOldFileTheNewOneOrACompleteCopy) {
    std::vector<Event> log;
    Run({}, &log);
    ASSERT_FALSE(log.empty());
    int cases = 0;
    for (Call kind : kFaultKinds) {
        int calls = int(
            std::count_if(log.begin(), log.end(), [&](const Event& e) { return e.call == kind; }));
        for (int n = 0; n < calls; ++n) {
            std::string what = std::string(interposer::Name(kind)) + " #" + std::to_string(n + 1);
            Outcome outcome = Run({Rule{interposer::Is(kind), n, 1, EIO}});
            EXPECT_FALSE(outcome.killed) << what;
            EXPECT_EQ(Judge(outcome, what), "");
            ++cases;
        }
    }
    EXPECT_GT(cases, 0);
    PrintCounts(std::to_string(cases) + " faults");
}

TEST_P(SaveRoutes, AKillBeforeAnyCallLeavesTheOldFileTheNewOneOrACompleteCopy) {
    std::vector<Event> log;
    Run({}, &log);
    ASSERT_FALSE(log.empty());
    int killed = 0;
    for (size_t k = 0; k < log.size(); ++k) {
        std::string what = "kill before call " + std::to_string(k + 1) + " (" +
                           interposer::Name(log[k].call) + " " + log[k].path + ")";
        Outcome outcome = Run({Rule{[](const Event&) { return true; }, int(k), 1, 0, 0, true}});
        EXPECT_TRUE(outcome.killed) << what;
        EXPECT_EQ(Judge(outcome, what), "");
        killed += outcome.killed;
    }
    PrintCounts(std::to_string(killed) + " kills");
}

// What the save says in its trace beyond the loader's lines: where a copy
// stays, that none could be made, that the folder did not sync. Nothing on
// a save that needs none of it.
TEST(SaveTrace, TheCopyKeptNoRoomForOneAndAFolderThatWouldNotSync) {
    struct Case {
        const char* name;
        std::vector<Rule> rules;
        bool saved;
        std::string trace;  // "%s": the copy's path
    };
    const std::string folderNotSynced =
        std::string("Folder not synced after the save: ") + strerror(EIO) + "\n";
    const std::vector<Case> cases = {
        {"temporary", {}, true, ""},
        {"copy_kept",
         {FailCreate(BesideTarget, EACCES),
          Rule{[](const Event& e) { return e.call == Call::kPwrite && !InRecovery(e); }, 0, -1,
               EIO}},
         false,
         "Recovery copy kept: %s\n"},
        {"no_room_for_a_copy",
         {FailCreate(BesideTarget, EACCES), Fail(Call::kWrite, InRecovery, ENOSPC)},
         true,
         "No room for a recovery copy: written in place without one\n"},
        {"folder_not_synced",
         {Rule{[](const Event& e) {
                   return e.call == Call::kFsync &&
                          e.path.find("/.duoslot-") == std::string::npos &&
                          e.path.find(".xpr") == std::string::npos;
               },
               0, -1, EIO}},
         true,
         folderNotSynced},
    };
    std::vector<Chunk> chunks;
    for (int page = 0; page < 32; ++page) chunks.push_back(Cx(page, PageData(page)));
    const char* before = getenv("XDG_STATE_HOME");
    std::string stateBefore = before ? before : "";
    for (const Case& c : cases) {
        TempDir dir;
        setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
        Loaded loaded = LoadBytes(dir, Riff("CXME", chunks), "cart.xpr");
        ASSERT_TRUE(loaded.image) << c.name;
        {
            StdoutCapture quiet;
            WriteCPR(loaded.image.get(), 1, 0x1555, 0xAA);
        }
        loaded.image->modified = 1;
        StdoutCapture trace;
        interposer::Start();
        for (const Rule& rule : c.rules) interposer::AddRule(rule);
        bool saved = SaveCPR(loaded.image.get());
        interposer::Stop();
        std::string said = trace.Stop();
        EXPECT_EQ(saved, c.saved) << c.name;
        std::string copy = loaded.image->recoveryCopy ? loaded.image->recoveryCopy : "";
        std::string expected = c.trace;
        size_t at = expected.find("%s");
        if (at != std::string::npos) {
            EXPECT_NE(copy, "") << c.name;
            expected.replace(at, 2, copy);
        }
        EXPECT_EQ(said, expected) << c.name;
    }
    if (before) {
        setenv("XDG_STATE_HOME", stateBefore.c_str(), 1);
    } else {
        unsetenv("XDG_STATE_HOME");
    }
}

INSTANTIATE_TEST_SUITE_P(Cartridge, SaveRoutes, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
