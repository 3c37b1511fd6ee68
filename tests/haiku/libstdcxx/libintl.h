// For the check against Haiku's C library (haiku_files_test.sh libc): the
// two gettext calls that the messages facet of this machine's libstdc++ (GNU
// locale model) makes in its headers. Haiku's C library has no gettext, and
// its libstdc++ (generic model) makes no such call. Nothing else is here, so
// that a source of the module's that calls gettext still fails.
#ifndef DUOSLOT_TESTS_HAIKU_LIBINTL_H
#define DUOSLOT_TESTS_HAIKU_LIBINTL_H

extern "C" char* textdomain(const char* domain);
extern "C" char* bindtextdomain(const char* domain, const char* folder);

#endif
