#ifndef ZVNET_HTTP_EXPORT_H
#define ZVNET_HTTP_EXPORT_H
/* The HTTP client exports live in the library's one public header. */
#include "ZVNet.h"
#endif
