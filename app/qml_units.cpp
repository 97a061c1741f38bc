// The loader qmlcachegen writes registers the compiled units only when asked for one:
// asked here, once, as the program starts, before the first page loads.
#include "qmlcache_loader.cpp"

namespace {
const bool unitsRegistered = (unitRegistry(), true);
}
