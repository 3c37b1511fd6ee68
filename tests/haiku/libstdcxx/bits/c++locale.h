// For the check against Haiku's C library (haiku_files_test.sh libc): this
// machine's libstdc++ is built for the GNU locale model, which calls the C
// library's locale_t by glibc's own name; Haiku's libstdc++ uses the generic
// model, which needs neither.
#include <locale_t.h>

typedef locale_t __locale_t;

#include_next <bits/c++locale.h>
