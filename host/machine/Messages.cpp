/*
 * Formats messages straight to standard error and builds printable or shell-quoted copies of text,
 * with no state beyond the stream's sticky error flag.
 */
#include "host/machine/Messages.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace machine {

void Say(const char* format, ...) {
    if (std::ferror(stderr)) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

std::string AsShown(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, or bytes from 0x80 up (UTF-8) could compare below 0x20 and be escaped.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\n  ";
        } else if (c == 0x1B) {
            out += "\\e";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string ShellWord(const std::string& path) {
    // An empty path needs quotes too: it comes out as '', still one word.
    bool plain = !path.empty();
    for (char c : path)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-+,:@%", c)))
            plain = false;
    if (plain) return path;
    std::string quoted = "'";
    // A quote closes the quoting, follows escaped and reopens it: a'b becomes 'a'\''b'.
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace machine
