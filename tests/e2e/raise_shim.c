/* Sends duoslot-host a signal at one chosen moment, for the tests that stop
 * it there. Loaded with LD_PRELOAD, it stands in front of the C library's
 * open and rename calls; DUOSLOT_RAISE says when, and it fires once:
 *
 *   create:TEXT:SIGNAL   after the first open that creates a file whose path
 *                        holds TEXT (a temporary: ".duoslot-")
 *   rename:NAME:SIGNAL   before the first rename onto a file named NAME
 *
 * The signal goes to the process, as a user's kill sends it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int fired;

/* The signal to send when event meets path, or 0. */
static int SignalFor(const char* event, const char* path) {
    const char* moment = getenv("DUOSLOT_RAISE");
    size_t length = strlen(event);
    if (fired || moment == NULL || path == NULL || strncmp(moment, event, length) != 0 ||
        moment[length] != ':')
        return 0;
    const char* text = moment + length + 1;
    const char* last = strrchr(text, ':');
    if (last == NULL) return 0;
    size_t textLength = (size_t)(last - text);
    int matches;
    if (strcmp(event, "rename") == 0) {
        const char* slash = strrchr(path, '/');
        const char* name = slash != NULL ? slash + 1 : path;
        matches = strlen(name) == textLength && strncmp(name, text, textLength) == 0;
    } else {
        matches = memmem(path, strlen(path), text, textLength) != NULL;
    }
    if (!matches) return 0;
    fired = 1;
    return atoi(last + 1);
}

static void Send(int signal) {
    if (signal > 0) kill(getpid(), signal);
}

#define NEXT(name, type) ((type)dlsym(RTLD_NEXT, name))

typedef int (*OpenCall)(const char*, int, ...);
typedef int (*OpenAtCall)(int, const char*, int, ...);

static mode_t ModeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(arguments, int) : 0;
}

#define OPEN(name)                                                         \
    int name(const char* path, int flags, ...) {                           \
        va_list arguments;                                                 \
        va_start(arguments, flags);                                        \
        mode_t mode = ModeOf(flags, arguments);                            \
        va_end(arguments);                                                 \
        int fd = NEXT(#name, OpenCall)(path, flags, mode);                 \
        if (fd >= 0 && (flags & O_CREAT)) Send(SignalFor("create", path)); \
        return fd;                                                         \
    }
OPEN(open)
OPEN(open64)

#define OPENAT(name)                                                       \
    int name(int folder, const char* path, int flags, ...) {               \
        va_list arguments;                                                 \
        va_start(arguments, flags);                                        \
        mode_t mode = ModeOf(flags, arguments);                            \
        va_end(arguments);                                                 \
        int fd = NEXT(#name, OpenAtCall)(folder, path, flags, mode);       \
        if (fd >= 0 && (flags & O_CREAT)) Send(SignalFor("create", path)); \
        return fd;                                                         \
    }
OPENAT(openat)
OPENAT(openat64)

int rename(const char* from, const char* to) {
    Send(SignalFor("rename", to));
    return NEXT("rename", int (*)(const char*, const char*))(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    Send(SignalFor("rename", to));
    return NEXT("renameat", int (*)(int, const char*, int, const char*))(fromFolder, from, toFolder,
                                                                         to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    Send(SignalFor("rename", to));
    return NEXT("renameat2", int (*)(int, const char*, int, const char*, unsigned))(
        fromFolder, from, toFolder, to, flags);
}
