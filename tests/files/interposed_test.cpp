// The safe-write helper under interposed system calls: the order of its
// calls, and the file systems, disks and mounts this machine may not have
// (a bind-mounted file's EBUSY, a full disk, a volume without
// preallocation) given by failing the call that would meet them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "files/SafeWrite.h"
#include "tests/files/Interposer.h"
#include "tests/support/Files.h"

namespace {

namespace fs = std::filesystem;
using interposer::Call;
using interposer::Event;
using interposer::Rule;
using Route = files::SafeWrite::Route;

void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

using support::ReadText;

std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

ino_t Inode(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

bool IsTemporary(const std::string& path) {
    return path.find("/.duoslot-") != std::string::npos;
}

// The first event at or after from that matches, or -1.
int Find(const std::vector<Event>& log, const std::function<bool(const Event&)>& match,
         int from = 0) {
    for (size_t i = size_t(std::max(from, 0)); i < log.size(); ++i)
        if (match(log[i])) return int(i);
    return -1;
}

int FindLast(const std::vector<Event>& log, const std::function<bool(const Event&)>& match) {
    for (size_t i = log.size(); i-- > 0;)
        if (match(log[i])) return int(i);
    return -1;
}

std::string Listing(const std::vector<Event>& log) {
    std::string text;
    for (const Event& event : log) {
        text += std::string(interposer::Name(event.call)) + " " + event.path;
        if (!event.to.empty()) text += " -> " + event.to;
        if (event.result != 0) text += std::string(" = ") + strerror(event.result);
        text += "\n";
    }
    return text;
}

struct Saved {
    bool ok;
    int error;
    files::SafeWrite::Report report;
    std::vector<Event> log;
};

// Writes text over path through the helper, under the rules given.
Saved Write(const std::string& path, const std::string& text, const std::vector<Rule>& rules,
            const std::string& recoveryFolder = "") {
    files::SafeWrite::Options options;
    options.length = int64_t(text.size());
    options.recoveryFolder = recoveryFolder.empty() ? nullptr : recoveryFolder.c_str();
    Saved saved;
    interposer::Start();
    for (const Rule& rule : rules) interposer::AddRule(rule);
    saved.ok = files::WriteWhole(
        path.c_str(), options,
        [&](int fd) { return files::WriteAll(fd, text.data(), text.size()); }, &saved.report);
    saved.error = errno;
    saved.log = interposer::Stop();
    return saved;
}

// The data goes into the temporary, which gets the file's metadata and is
// synced before the rename; the folder is synced after it. A write cut
// short and one that a signal interrupts are carried through.
TEST(SafeWriteCalls, FileSyncedBeforeTheRenameFolderAfterInterruptedAndShortWritesCarried) {
    support::TempFolder dir("interposed");
    std::string path = dir.File("cart.xpr");
    Put(path, "old");
    std::string text(100000, 'n');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
    Saved saved = Write(path, text,
                        {Rule{interposer::On(Call::kWrite, "/.duoslot-"), 0, 1, EINTR},
                         Rule{interposer::On(Call::kWrite, "/.duoslot-"), 1, 1, 0, 1000}});
    ASSERT_TRUE(saved.ok) << strerror(saved.error) << "\n" << Listing(saved.log);
    EXPECT_EQ(ReadText(path), text);
    EXPECT_EQ(saved.report.route, Route::kTemporary);

    const std::vector<Event>& log = saved.log;
    int created = Find(log, [](const Event& e) {
        return e.call == Call::kOpen && IsTemporary(e.path) && (e.flags & O_CREAT);
    });
    ASSERT_GE(created, 0) << Listing(log);
    std::string temporary = log[created].path;
    auto on = [&](Call call) {
        return [=](const Event& e) { return e.call == call && e.path == temporary; };
    };
    int writes = int(std::count_if(log.begin(), log.end(), on(Call::kWrite)));
    EXPECT_GE(writes, 3) << "the interrupted write, the short one, the rest";
    int lastWrite = FindLast(log, on(Call::kWrite));
    int mode = Find(log, on(Call::kFchmod));
    int synced = Find(log, on(Call::kFsync));
    int renamed = Find(log, [&](const Event& e) {
        return e.call == Call::kRename && e.path == temporary && e.to == path;
    });
    int folderOpened = Find(
        log,
        [&](const Event& e) {
            return e.call == Call::kOpen && e.path == dir.Path() && (e.flags & O_DIRECTORY);
        },
        renamed);
    ASSERT_GE(folderOpened, 0) << Listing(log);
    int folderSynced = Find(
        log, [&](const Event& e) { return e.call == Call::kFsync && e.fd == log[folderOpened].fd; },
        folderOpened);
    EXPECT_TRUE(lastWrite < mode && mode < synced && synced < renamed && renamed < folderSynced)
        << "write " << lastWrite << ", mode " << mode << ", sync " << synced << ", rename "
        << renamed << ", folder sync " << folderSynced << "\n"
        << Listing(log);
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"cart.xpr"});
}

// The rename has made the file whole; a folder that will not sync is
// reported, and the write counts as done.
TEST(SafeWriteCalls, AFolderThatWillNotSyncIsReportedAndTheWriteStands) {
    support::TempFolder dir("interposed");
    std::string path = dir.File("cart.xpr");
    Put(path, "old");
    std::string folder = dir.Path();
    Saved saved =
        Write(path, "new",
              {Rule{[&](const Event& e) { return e.call == Call::kFsync && e.path == folder; }, 0,
                    -1, EIO}});
    ASSERT_TRUE(saved.ok) << Listing(saved.log);
    EXPECT_EQ(saved.report.folderSyncError, EIO);
    EXPECT_EQ(ReadText(path), "new");
}

// Each way the temporary route can fail while the file itself may be
// written: the whole new contents go to a recovery copy, synced and in
// place under its name, before the first byte of the file changes; then the
// file is written, and the copy removed. Without a recovery folder the file
// is written without a copy.
TEST(SafeWriteRoutes, WhereTheTemporaryCannotFinishTheFileIsWrittenFromARecoveryCopy) {
    struct Case {
        const char* name;
        Rule rule;
        bool needsRoot;
        bool needsAttributes;
    };
    auto temporaryCreated = [](const Event& e) {
        return e.call == Call::kOpen && (e.flags & O_CREAT) && IsTemporary(e.path) &&
               e.path.find("/recovery/") == std::string::npos;
    };
    auto besideTarget = [](Call call) {
        return [call](const Event& e) {
            return e.call == call && IsTemporary(e.path) &&
                   e.path.find("/recovery/") == std::string::npos;
        };
    };
    const Case cases[] = {
        {"folder_refuses_a_new_file", Rule{temporaryCreated, 0, -1, EACCES}, false, false},
        {"no_room_for_the_temporary", Rule{besideTarget(Call::kWrite), 0, -1, ENOSPC}, false,
         false},
        {"temporary_not_synced", Rule{besideTarget(Call::kFsync), 0, -1, EIO}, false, false},
        {"bind_mounted_file", Rule{besideTarget(Call::kRename), 0, -1, EBUSY}, false, false},
        {"another_file_system", Rule{besideTarget(Call::kRename), 0, -1, EXDEV}, false, false},
        {"owner_not_kept", Rule{besideTarget(Call::kFchown), 0, -1, EPERM}, true, false},
        {"attribute_not_kept", Rule{besideTarget(Call::kFsetxattr), 0, -1, EPERM}, false, true},
    };
    const std::string before(30000, 'o');
    const std::string after(50000, 'n');
    for (const Case& c : cases) {
        for (bool withCopy : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (withCopy ? " with a copy" : " without a copy"));
            support::TempFolder dir("interposed");
            std::string path = dir.File("cart.xpr");
            Put(path, before);
            if (c.needsRoot) {
                if (geteuid() != 0) continue;  // only root can hand a file to another owner
                ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
            }
            if (c.needsAttributes && setxattr(path.c_str(), "user.duoslot", "kept", 4, 0) != 0) {
                ASSERT_EQ(errno, ENOTSUP);
                continue;  // this file system has no user attributes to keep
            }
            ino_t inode = Inode(path);
            std::string recovery = withCopy ? dir.File("state/recovery") : "";
            Saved saved = Write(path, after, {c.rule}, recovery);
            ASSERT_TRUE(saved.ok) << strerror(saved.error) << "\n" << Listing(saved.log);
            EXPECT_EQ(ReadText(path), after);
            EXPECT_EQ(Inode(path), inode) << "written in place";
            EXPECT_EQ(saved.report.route, withCopy ? Route::kCopy : Route::kInPlace);
            EXPECT_EQ(saved.report.withoutCopy, !withCopy);
            EXPECT_EQ(saved.report.recoveryCopy, "");
            std::set<std::string> left = {"cart.xpr"};
            if (withCopy) left.insert("state");
            EXPECT_EQ(Entries(dir.Path()), left);
            if (withCopy) {
                EXPECT_EQ(Entries(recovery), std::set<std::string>{}) << "the copy is removed";
                const std::vector<Event>& log = saved.log;
                int copied = Find(log, [&](const Event& e) {
                    return e.call == Call::kRename && e.to.rfind(recovery + "/", 0) == 0;
                });
                ASSERT_GE(copied, 0) << Listing(log);
                int copySynced = FindLast(log, [&](const Event& e) {
                    return e.call == Call::kFsync && e.path == log[copied].path;
                });
                int fileChanged = Find(log, [&](const Event& e) {
                    return (e.call == Call::kPwrite || e.call == Call::kWrite ||
                            e.call == Call::kFtruncate || e.call == Call::kFallocate) &&
                           e.path == path;
                });
                EXPECT_TRUE(copySynced >= 0 && copySynced < copied && copied < fileChanged)
                    << Listing(log);
            }
        }
    }
}

// In place, the file is first given its new length where the file system
// can preallocate; where it cannot (EOPNOTSUPP, as on every Haiku volume,
// ENOSYS, EINVAL) the write goes on with a copy, and without one only into
// a file that already has the room. A full disk stops the write before any
// byte changes, and a copy already made stays.
TEST(SafeWriteRoutes, PreallocationWhereTheFileSystemHasItAndRoomCheckedWhereItHasNot) {
    struct Case {
        int answer;  // of posix_fallocate
        bool withCopy;
        bool grows;
        bool saved;
        bool copyStays;
    };
    const Case cases[] = {
        {EOPNOTSUPP, true, true, true, false}, {ENOSYS, true, true, true, false},
        {EINVAL, true, false, true, false},    {EOPNOTSUPP, false, true, false, false},
        {ENOSYS, false, true, false, false},   {EOPNOTSUPP, false, false, true, false},
        {EINVAL, false, false, true, false},   {ENOSPC, true, true, false, true},
        {ENOSPC, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strerror(c.answer)) + (c.withCopy ? ", a copy" : ", no copy") +
                     (c.grows ? ", grows" : ", shrinks"));
        support::TempFolder dir("interposed");
        std::string path = dir.File("cart.xpr");
        const std::string before(c.grows ? 1000 : 9000, 'o');
        const std::string after(5000, 'n');
        Put(path, before);
        std::string recovery = c.withCopy ? dir.File("recovery") : "";
        Saved saved = Write(path, after,
                            {Rule{[](const Event& e) {
                                      return e.call == Call::kOpen && (e.flags & O_CREAT) &&
                                             IsTemporary(e.path) &&
                                             e.path.find("/recovery/") == std::string::npos;
                                  },
                                  0, -1, EACCES},
                             Rule{interposer::Is(Call::kFallocate), 0, -1, c.answer}},
                            recovery);
        EXPECT_EQ(saved.ok, c.saved) << Listing(saved.log);
        EXPECT_EQ(ReadText(path), c.saved ? after : before);
        if (c.copyStays) {
            ASSERT_NE(saved.report.recoveryCopy, "");
            EXPECT_EQ(ReadText(saved.report.recoveryCopy), after) << "a complete copy";
        } else {
            EXPECT_EQ(saved.report.recoveryCopy, "");
            EXPECT_TRUE(recovery.empty() || Entries(recovery).empty());
        }
        EXPECT_NE(Find(saved.log, interposer::Is(Call::kFallocate)), -1) << "never asked";
    }
}

// The random part of a temporary's name, ".duoslot-" 10 digits "-" 8 hex
// digits "-" 8 hex digits ".tmp"; "" for a name of another form.
std::string DrawOf(const std::string& name) {
    auto all = [&](size_t from, size_t count, const char* set) {
        return name.find_first_not_of(set, from) >= from + count;
    };
    const char* hex = "0123456789abcdef";
    if (name.size() != 41 || name.compare(0, 9, ".duoslot-") != 0 || !all(9, 10, "0123456789") ||
        name[19] != '-' || !all(20, 8, hex) || name[28] != '-' || !all(29, 8, hex) ||
        name.compare(37, 4, ".tmp") != 0)
        return "";
    return name.substr(29, 8);
}

// Every write draws a name of its own; one that is taken (by anyone) is
// left alone and another drawn.
TEST(SafeWriteNames, ANameIsDrawnPerWriteAndDrawnAgainWhereItIsTaken) {
    support::TempFolder dir("interposed");
    std::string path = dir.File("cart.xpr");
    Put(path, "old");
    auto created = [&](const std::vector<Event>& log) {
        std::vector<std::string> names;
        for (const Event& e : log)
            if (e.call == Call::kOpen && (e.flags & O_CREAT) && IsTemporary(e.path))
                names.push_back(fs::path(e.path).filename().string());
        return names;
    };

    interposer::Start();
    interposer::SetEntropy({0x0badcafe, 0x12345678});
    interposer::AddRule(Rule{[](const Event& e) {
                                 return e.call == Call::kOpen && (e.flags & O_CREAT) &&
                                        IsTemporary(e.path);
                             },
                             0, 1, EEXIST});
    ASSERT_TRUE(files::WriteFileSafely(path.c_str(), "first", 5));
    std::vector<Event> log = interposer::Stop();
    std::vector<std::string> names = created(log);
    ASSERT_EQ(names.size(), 2u) << Listing(log);
    EXPECT_EQ(DrawOf(names[0]), "0badcafe") << names[0];
    EXPECT_EQ(DrawOf(names[1]), "12345678") << names[1];
    EXPECT_EQ(Find(log,
                   [&](const Event& e) {
                       return e.call == Call::kUnlink && e.path.find(names[0]) != std::string::npos;
                   }),
              -1)
        << "what stands at a taken name is not the writer's to remove";
    EXPECT_EQ(ReadText(path), "first");

    // From the system's own source, two writes never share a name.
    interposer::Start();
    ASSERT_TRUE(files::WriteFileSafely(path.c_str(), "second", 6));
    ASSERT_TRUE(files::WriteFileSafely(path.c_str(), "third", 5));
    names = created(interposer::Stop());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]);
    EXPECT_NE(DrawOf(names[0]), "") << names[0];
}

}  // namespace
