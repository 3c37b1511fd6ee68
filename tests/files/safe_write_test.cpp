// The safe-write helper: whole files through a temporary beside the target,
// the fallback into the file itself, stale temporaries, streams, and opening
// without blocking on what is no regular file.
#include "files/SafeWrite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "tests/support/Files.h"

namespace {

namespace fs = std::filesystem;

// Open to every user: a test that drops to another one needs to reach it.
class TempDir : public support::TempFolder {
public:
    TempDir() : TempFolder("safewrite") { chmod(Path().c_str(), 0755); }
};

void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

using support::ReadText;

std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

bool Write(const std::string& path, const std::string& text, bool direct = false) {
    return files::WriteFileSafely(path.c_str(), text.data(), text.size(), direct);
}

// A process id that no longer runs: a child that has exited and been reaped.
pid_t DeadPid() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Runs body in a child as a user who may not create files in folder (root
// drops to nobody; anyone else has the folder's write bit taken away) and
// gives its exit status; 77 when no such user can be had here.
int AsUserBarredFrom(const std::string& folder, const std::function<int()>& body) {
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(77);
        } else if (chmod(folder.c_str(), 0555) != 0) {
            _exit(77);
        }
        std::string probe = folder + "/probe";
        int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            close(fd);
            unlink(probe.c_str());
            _exit(77);
        }
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    chmod(folder.c_str(), 0755);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SafeWrite, TemporaryNamesAreShortOfOneLengthAndCarryThePidTheNameHashAndTheDraw) {
    std::string shortName = files::TemporaryName("a", 42, 0);
    std::string longName = files::TemporaryName(std::string(255, 'x'), 4194304, 0xffffffff);
    EXPECT_EQ(shortName.size(), longName.size());
    EXPECT_LE(shortName.size(), 41u);
    EXPECT_EQ(shortName.rfind(".duoslot-0000000042-", 0), 0u) << shortName;
    EXPECT_EQ(longName.rfind(".duoslot-0004194304-", 0), 0u) << longName;
    EXPECT_EQ(longName.substr(28), "-ffffffff.tmp") << longName;
    EXPECT_NE(files::TemporaryName("a.xpr", 42, 1), files::TemporaryName("b.xpr", 42, 1));
    EXPECT_EQ(files::TemporaryName("a.xpr", 42, 1).substr(20),
              files::TemporaryName("a.xpr", 7, 1).substr(20));

    // A name as long as the folder allows still gets its temporary.
    TempDir dir;
    std::string longest = dir.File(std::string(255 - 4, 'n') + ".xpr");
    ASSERT_TRUE(Write(longest, "data")) << strerror(errno);
    EXPECT_EQ(ReadText(longest), "data");
    EXPECT_EQ(Entries(dir.Path()).size(), 1u);
}

TEST(SafeWrite, ReplacesTheFileALinkNamesKeepingModeOwnerAndGroup) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("real").c_str(), 0755), 0);
    std::string target = dir.File("real/file");
    Put(target, "old contents, longer than the new");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(link(target.c_str(), dir.File("hard").c_str()), 0);
    ASSERT_EQ(symlink("real/file", dir.File("soft").c_str()), 0);

    ASSERT_TRUE(Write(dir.File("soft"), "new")) << strerror(errno);
    struct stat link, saved;
    ASSERT_EQ(lstat(dir.File("soft").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    ASSERT_EQ(stat(target.c_str(), &saved), 0);
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_EQ(saved.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(saved.st_uid, 65534u);
        EXPECT_EQ(saved.st_gid, 65534u);
    }
    // The rename parts a hard link from the file: it keeps the old data.
    EXPECT_EQ(ReadText(dir.File("hard")), "old contents, longer than the new");
    EXPECT_EQ(Entries(dir.File("real")), std::set<std::string>{"file"});

    // A new file gets the mode a plain creation would.
    mode_t mask = umask(022);
    ASSERT_TRUE(Write(dir.File("fresh"), "x"));
    umask(mask);
    ASSERT_EQ(stat(dir.File("fresh").c_str(), &saved), 0);
    EXPECT_EQ(saved.st_mode & 07777, 0644u);
}

// Names relative to the working folder, a bare one among them (cprtool's
// "cprtool build out.cpr"), and links whose text is relative to the folder
// they stand in, followed link by link.
TEST(SafeWrite, RelativeNamesAndRelativeLinksLandInTheFolderTheyName) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("../bare", dir.File("sub/up").c_str()), 0);
    ASSERT_EQ(symlink("sub/up", dir.File("chain").c_str()), 0);
    struct InFolder {
        explicit InFolder(const std::string& folder) { fs::current_path(folder); }
        ~InFolder() { fs::current_path(before); }
        const fs::path before = fs::current_path();
    };
    std::unique_ptr<InFolder> in(new InFolder(dir.Path()));
    struct Case {
        const char* written;
        const char* lands;  // relative to the folder
    };
    const Case cases[] = {
        {"bare", "bare"},   {"sub//file", "sub/file"}, {"./sub/../other", "other"},
        {"sub/up", "bare"},  // ../bare from sub/
        {"chain", "bare"},   // sub/up from here, then ../bare from sub/
    };
    for (const Case& c : cases) {
        const std::string text = std::string("written as ") + c.written;
        EXPECT_TRUE(Write(c.written, text)) << c.written << ": " << strerror(errno);
        EXPECT_EQ(ReadText(dir.File(c.lands)), text) << c.written;
    }
    in.reset();
    struct stat status;
    ASSERT_EQ(lstat(dir.File("sub/up").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link was replaced, not the file it names";
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"bare", "chain", "other", "sub"}));
    EXPECT_EQ(Entries(dir.File("sub")), (std::set<std::string>{"file", "up"}));
}

// A name of the writer's own process id that none of its writes uses was
// left by a dead process of the same id, or planted: it goes, and nothing
// is written through it.
TEST(SafeWrite, ALinkPlantedAtANameOfTheWritersOwnIdIsRemovedNotWrittenThrough) {
    TempDir dir;
    Put(dir.File("victim"), "victim");
    std::string planted = dir.File(files::TemporaryName("out", getpid(), 0x1234abcd));
    ASSERT_EQ(symlink(dir.File("victim").c_str(), planted.c_str()), 0);
    ASSERT_TRUE(Write(dir.File("out"), "output")) << strerror(errno);
    EXPECT_EQ(ReadText(dir.File("victim")), "victim");
    EXPECT_EQ(ReadText(dir.File("out")), "output");
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"out", "victim"}));
}

// Runs body in a child as an unprivileged user who owns folder and what is
// in it (root hands them to nobody and drops to it; anyone else is such a
// user already) and gives its exit status; 77 when that cannot be had.
int AsUnprivilegedOwnerOf(const std::string& folder, const std::function<int()>& body) {
    if (geteuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (lchown(entry.path().c_str(), 65534, 65534) != 0) return 77;
        if (chown(folder.c_str(), 65534, 65534) != 0) return 77;
    }
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// As the user running the suite and, where that is root (to whom every
// process answers a signal check), as an unprivileged one, to whom another
// user's process answers EPERM: it still runs.
TEST(SafeWrite, RemovesOnlyTheTemporariesOfItsTargetWhoseWriterIsGone) {
    for (bool unprivileged : {false, true}) {
        if (unprivileged && geteuid() != 0) continue;  // the first pass was that already
        SCOPED_TRACE(unprivileged ? "as an unprivileged user" : "as the suite's user");
        TempDir dir;
        pid_t dead = DeadPid();
        struct Case {
            std::string name;
            bool removed;
        };
        std::string live = files::TemporaryName("cart.xpr", 1, 7);  // init outlives us
        std::string other = files::TemporaryName("other.xpr", dead, 7);
        std::string mine = files::TemporaryName("cart.xpr", dead, 7);
        const Case cases[] = {
            {mine, true},
            {files::TemporaryName("cart.xpr", dead, 0xfedcba98), true},
            {live, false},
            {other, false},
            {"notes.txt", false},
            {mine.substr(0, mine.size() - 4) + ".tmq", false},
            {".duoslot-12345abcde-" + mine.substr(20), false},
            {mine.substr(0, 29) + "0000000g.tmp", false},
        };
        for (const Case& c : cases) Put(dir.File(c.name), "left behind");
        std::string target = dir.File("cart.xpr");
        auto save = [&] { return Write(target, "saved") ? 0 : 1; };
        int status = unprivileged ? AsUnprivilegedOwnerOf(dir.Path(), save) : save();
        if (status == 77) GTEST_SKIP() << "no unprivileged user to be had here";
        ASSERT_EQ(status, 0);
        std::set<std::string> left = Entries(dir.Path());
        for (const Case& c : cases) EXPECT_EQ(left.count(c.name), c.removed ? 0u : 1u) << c.name;
        EXPECT_EQ(left.count("cart.xpr"), 1u);
    }
}

// The rename needs only the folder's permission; a file its user may not
// write is refused all the same, as opening it would be. Root may write
// anything, so it runs as an unprivileged user.
TEST(SafeWrite, AFileItsUserMayNotWriteIsNotReplaced) {
    TempDir dir;
    std::string path = dir.File("cart.xpr");
    Put(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    int status = AsUnprivilegedOwnerOf(
        dir.Path(), [&] { return !Write(path, "new") && errno == EACCES ? 0 : 1; });
    if (status == 77) GTEST_SKIP() << "no unprivileged user to be had here";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadText(path), "old");
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"cart.xpr"});
}

// Writing a file clears its set-id bits unless the writer is root, and so
// does changing its owner: the bits are given last.
TEST(SafeWrite, SetIdBitsAreKept) {
    for (bool unprivileged : {false, true}) {
        if (unprivileged && geteuid() != 0) continue;
        SCOPED_TRACE(unprivileged ? "as an unprivileged user" : "as the suite's user");
        TempDir dir;
        std::string path = dir.File("tool");
        Put(path, "old");
        // Root's temporary is root's until it takes the file's owner.
        if (!unprivileged && geteuid() == 0) {
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
        auto save = [&] {
            if (chmod(path.c_str(), 06755) != 0) return 2;
            return Write(path, std::string(10000, 'n')) ? 0 : 1;
        };
        int status = unprivileged ? AsUnprivilegedOwnerOf(dir.Path(), save) : save();
        if (status == 77) GTEST_SKIP() << "no unprivileged user to be had here";
        ASSERT_EQ(status, 0);
        struct stat saved;
        ASSERT_EQ(stat(path.c_str(), &saved), 0);
        EXPECT_EQ(saved.st_mode & 07777, 06755u);
        EXPECT_EQ(ReadText(path), std::string(10000, 'n'));
    }
}

// A POSIX ACL in the form the kernel keeps it (system.posix_acl_access):
// the owner, one more user, the group, the mask and others, each entry a
// tag, its permission bits and the user's or group's id.
std::string Acl(uint16_t owner, uint16_t user, uint16_t group, uint16_t mask, uint16_t other) {
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    const Entry entries[] = {{0x01, owner, 0xFFFFFFFF},
                             {0x02, user, 65534},
                             {0x04, group, 0xFFFFFFFF},
                             {0x10, mask, 0xFFFFFFFF},
                             {0x20, other, 0xFFFFFFFF}};
    std::string blob("\x02\0\0\0", 4);
    for (const Entry& entry : entries) {
        char bytes[8] = {char(entry.tag),       char(entry.tag >> 8), char(entry.perm),
                         char(entry.perm >> 8), char(entry.id),       char(entry.id >> 8),
                         char(entry.id >> 16),  char(entry.id >> 24)};
        blob.append(bytes, 8);
    }
    return blob;
}

std::string Attribute(const std::string& path, const char* name) {
    char value[256];
    ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "(none: " + std::string(strerror(errno)) + ")" : std::string(value, size);
}

// The temporary takes the file's extended attributes, its ACL among them
// (which also keeps the group's bits, the ACL's mask, as they were), and
// none that the folder would give a new file of its own accord.
TEST(SafeWrite, ExtendedAttributesAndTheAclStayAsTheFileHadThem) {
    TempDir dir;
    std::string path = dir.File("cart.xpr");
    Put(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    std::string acl = Acl(6, 6, 4, 6, 0);  // the group reads, the other user also writes
    if (setxattr(path.c_str(), "user.duoslot.note", "kept", 4, 0) != 0 ||
        setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes or ACLs: " << strerror(errno);
    std::string plain = dir.File("plain.xpr");
    Put(plain, "old");
    ASSERT_EQ(chmod(plain.c_str(), 0644), 0);
    // New files in the folder get an ACL of its own from now on.
    ASSERT_EQ(setxattr(dir.Path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0),
              0);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    ASSERT_TRUE(Write(path, "new")) << strerror(errno);
    ASSERT_TRUE(Write(plain, "new")) << strerror(errno);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "through a temporary";
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(Attribute(path, "user.duoslot.note"), "kept");
    EXPECT_EQ(Attribute(path, "system.posix_acl_access"), acl);
    EXPECT_EQ(Attribute(plain, "system.posix_acl_access"), "(none: No data available)");
    ASSERT_EQ(stat(plain.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
}

TEST(SafeWrite, AFolderThatRefusesANewFileGetsTheDataInTheFileItself) {
    struct Case {
        const char* name;
        std::string before;
        mode_t mode;
        rlim_t sizeLimit;  // 0: none
        bool saved;
    };
    const std::string after(5000, 'n');
    const Case cases[] = {
        {"longer_file_is_cut", std::string(9000, 'o'), 0666, 0, true},
        {"shorter_file_grows", "old", 0666, 0, true},
        {"file_not_writable_either", "old", 0444, 0, false},
        // No room for the new length: refused before any byte changes.
        {"no_room", "old", 0666, 4096, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string path = dir.File("cart.xpr");
        Put(path, c.before);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        struct stat before;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        int status = AsUserBarredFrom(dir.Path(), [&] {
            if (c.sizeLimit) {
                signal(SIGXFSZ, SIG_IGN);
                struct rlimit limit {
                    c.sizeLimit, c.sizeLimit
                };
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
            }
            return Write(path, after) ? 0 : 1;
        });
        if (status == 77) GTEST_SKIP() << "no user here who may not write the folder";
        EXPECT_EQ(status, c.saved ? 0 : 1) << c.name;
        struct stat now;
        ASSERT_EQ(stat(path.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(ReadText(path), c.saved ? after : c.before) << c.name;
        EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"cart.xpr"}) << c.name;
    }
}

TEST(SafeWrite, AbortLeavesTheTargetAndOneTargetHasOneWriterAtATime) {
    TempDir dir;
    std::string path = dir.File("settings");
    Put(path, "old");
    files::SafeWrite first;
    int fd = first.Begin(path.c_str());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(first.GetRoute(), files::SafeWrite::Route::kTemporary);
    ASSERT_EQ(write(fd, "half", 4), 4);

    files::SafeWrite second;
    EXPECT_EQ(second.Begin(path.c_str()), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(first.Begin(path.c_str()), -1) << "one write at a time per object";

    first.Abort();
    EXPECT_EQ(ReadText(path), "old");
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"settings"});

    fd = second.Begin(path.c_str());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "new", 3), 3);
    ASSERT_TRUE(second.Commit());
    EXPECT_EQ(ReadText(path), "new");
    EXPECT_FALSE(second.Commit()) << "nothing left to commit";
}

// A FIFO with nobody at the other end: any open that waits would hang the
// test, so each case runs under an alarm in a child.
int WithinSeconds(int seconds, const std::function<int()>& body) {
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        alarm(seconds);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SafeWrite, WhatIsNoRegularFileIsRefusedOrWrittenDirectly) {
    TempDir dir;
    std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(WithinSeconds(5,
                            [&] {
                                bool refused = !Write(fifo, "x") && errno == EINVAL;
                                return refused ? 0 : 1;
                            }),
              0);
    EXPECT_FALSE(Write(dir.Path(), "x"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(Write("/dev/null", "dumped", true)) << strerror(errno);

    std::string got;
    std::thread reader([&] { got = ReadText(fifo); });
    EXPECT_TRUE(Write(fifo, "through the pipe", true)) << strerror(errno);
    reader.join();
    EXPECT_EQ(got, "through the pipe");
}

TEST(OpenRegularFile, NeverWaitsOnAFifoAndRefusesFoldersAndDevices) {
    TempDir dir;
    std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("fifo", dir.File("link").c_str()), 0);
    Put(dir.File("plain"), "bytes");
    struct Case {
        std::string path;
        int flags;
        int error;  // 0: opens
    };
    const Case cases[] = {
        {fifo, O_RDONLY, EINVAL},        {dir.File("link"), O_RDWR, EINVAL},
        {"/dev/null", O_RDONLY, EINVAL}, {dir.Path(), O_RDONLY, EISDIR},
        {dir.File("plain"), O_RDWR, 0},  {dir.File("absent"), O_RDONLY, ENOENT},
    };
    for (const Case& c : cases) {
        int status = WithinSeconds(5, [&] {
            int fd = files::OpenRegularFile(c.path.c_str(), c.flags);
            if (fd < 0) return errno == c.error ? 0 : 1;
            bool blocking = (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
            char byte;
            bool reads = read(fd, &byte, 1) == 1 && byte == 'b';
            return c.error == 0 && blocking && reads ? 0 : 2;
        });
        EXPECT_EQ(status, 0) << c.path;
    }
}

TEST(OpenStream, CreatesEmptiesOrWritesWhatStandsAtThePath) {
    TempDir dir;
    Put(dir.File("old.log"), "yesterday's lines");
    Put(dir.File("real.log"), "x");
    ASSERT_EQ(symlink("real.log", dir.File("link.log").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", dir.File("dangling.log").c_str()), 0);
    std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    auto writeStream = [](const std::string& path, const std::string& text) {
        int fd = files::OpenStream(path.c_str());
        if (fd < 0) return false;
        bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
        return close(fd) == 0 && ok;
    };
    EXPECT_TRUE(writeStream(dir.File("new.log"), "first"));
    EXPECT_EQ(ReadText(dir.File("new.log")), "first");
    EXPECT_TRUE(writeStream(dir.File("old.log"), "today"));
    EXPECT_EQ(ReadText(dir.File("old.log")), "today");
    EXPECT_TRUE(writeStream(dir.File("link.log"), "through the link"));
    EXPECT_EQ(ReadText(dir.File("real.log")), "through the link");
    EXPECT_FALSE(writeStream(dir.File("dangling.log"), "nothing is created through it"));
    EXPECT_FALSE(fs::exists(dir.File("nowhere")));

    std::string got;
    std::thread reader([&] { got = ReadText(fifo); });
    EXPECT_TRUE(writeStream(fifo, "console text"));
    reader.join();
    EXPECT_EQ(got, "console text");
}

}  // namespace
