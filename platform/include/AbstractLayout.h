#ifndef _ABSTRACT_LAYOUT_H
#define _ABSTRACT_LAYOUT_H
#include <Layout.h>
#endif
