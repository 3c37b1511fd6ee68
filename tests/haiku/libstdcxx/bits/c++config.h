// For the check against Haiku's C library (haiku_files_test.sh libc): this
// machine's libstdc++ configuration, less what its configure found in glibc
// and Haiku's C library lacks, so that libstdc++'s headers name none of it,
// as they do not on Haiku. Each is missing from Haiku's headers/posix:
// at_quick_exit and quick_exit (stdlib.h), wcstoimax and wcstoumax
// (inttypes.h, commented out there) and mbrtoc16 (uchar.h, "TODO").
#include_next <bits/c++config.h>

#undef _GLIBCXX_HAVE_AT_QUICK_EXIT
#undef _GLIBCXX_HAVE_QUICK_EXIT
#undef _GLIBCXX_USE_C99_INTTYPES_WCHAR_T_TR1
#undef _GLIBCXX_USE_C11_UCHAR_CXX11
