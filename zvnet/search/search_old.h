#pragma once
// The older LAN search: blocking sockets on long work items, every result handed
// to the caller at the end, de-duplicated by "mac addr".
#include "ZVNet.h"

namespace zvnet::search {

void search_dev(const ZVNetSearchDevParam &param);
void search_dev_point_to_point(const ZVNetSearchDevPoint2PointParam &param);

} // namespace zvnet::search
