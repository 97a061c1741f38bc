// Callbacks ZVNet runs while a query of the backend waits (record search, disk and
// image-options pages, the reboot result), the page collections and the calendar
// conversion.
#include <cstring>
#include <sstream>

#include "vsdk/util/vsdk_log.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"

namespace vsdk {
namespace zv {

// The size is written after the fill, which would otherwise overwrite it: the request is its own
// length, 36, followed by 32 bytes of 0xFF.
std::array<uint8_t, 36> allChannelsRequest() {
    std::array<uint8_t, 36> request;
    request.fill(0xFF);
    writeU32(request.data(), static_cast<uint32_t>(request.size()));
    return request;
}

// ZVNet hands every block widened to at least the size the query declared.
void ZvPageCollection::headCallback(const void *block, void *user) {
    auto *self = static_cast<ZvPageCollection *>(user);
    if (!block || !self)
        return;
    const auto *p = static_cast<const uint8_t *>(block);
    // Assigning replaces an earlier head, so the last one delivered stays.
    self->head.assign(p, p + self->headSize);
}

void ZvPageCollection::elementCallback(const void *block, void *user) {
    auto *self = static_cast<ZvPageCollection *>(user);
    if (!block || !self)
        return;
    const auto *p = static_cast<const uint8_t *>(block);
    // Elements are kept in order of arrival, and queryImageParam uses that position as the channel
    // index.
    self->elements.emplace_back(p, p + self->elementSize);
}

} // namespace zv
} // namespace vsdk

void ZvsdkInterface::recordSearchCallback(const void *entry, void *searchInfo, int) {
    // The end of the list comes as a null entry. Entries are at least 28 bytes.
    if (!entry || !searchInfo)
        return;
    const auto *p = static_cast<const uint8_t *>(entry);
    auto *search = static_cast<VSDK_ArchiveSearchInfo *>(searchInfo);
    const int32_t begin = p[8] * 60 + p[9];
    const int32_t end = p[16] * 60 + p[17];
    const uint32_t deviceType = vsdk::zv::readU32(p + 20);
    // Undoes the mapping of archiveRecordType: 2 becomes 3, 4 stays 4, and whatever else the
    // device reports becomes 2.
    const int32_t type = deviceType == 2 ? 3 : (deviceType == 4 ? 4 : 2);
    if (!search->records.empty()) {
        VSDK_ArchiveRecord &last = search->records.back();
        // Joins a record to the previous one when the type matches and it starts on the minute the
        // other ends: 08:00-08:30 (480-510) and 08:30-09:00 (510-540) become 480-540. Only the
        // last record is compared, so pieces arriving out of order stay separate.
        if (last.recordType == type && last.endMinute == begin) {
            last.endMinute = end;
            return;
        }
    }
    search->records.push_back(VSDK_ArchiveRecord{begin, end, type});
}

void ZvsdkInterface::rebootResultCallback(int type, const void *data, int size, void *user) {
    std::ostringstream line;
    // The data pointer is printed as an address and never read.
    line << "type: " << type << " data: " << data << " size: " << size << " userParam: " << user;
    vsdk::vsdkTrace(line.str());
}

void ZvsdkInterface::diskListHeaderCallback(const void *head, void *collection) {
    auto *disks = static_cast<vsdk::zv::ZvDiskCollection *>(collection);
    if (!head || !disks)
        return;
    std::memcpy(disks->head.data(), head, vsdk::zv::kDiskHeadCopied);
}

void ZvsdkInterface::diskListItemCallback(const void *entry, void *collection) {
    auto *disks = static_cast<vsdk::zv::ZvDiskCollection *>(collection);
    if (!entry || !disks)
        return;
    disks->disks.emplace_back();
    std::memcpy(disks->disks.back().data(), entry, vsdk::zv::kDiskEntrySize);
}

std::array<uint8_t, vsdk::zv::kImageOptionsSize> ZvsdkInterface::queryImageParam(ZvsdkInterface *backend,
                                                                                 unsigned channel) {
    // The query's answer is dropped here, so a failure shows only as all zeros; the bool overload
    // tells the two apart.
    std::array<uint8_t, vsdk::zv::kImageOptionsSize> out{};
    queryImageParam(backend, channel, out);
    return out;
}

bool ZvsdkInterface::queryImageParam(ZvsdkInterface *backend, unsigned channel,
                                     std::array<uint8_t, vsdk::zv::kImageOptionsSize> &out) {
    // Cleared first, so that each false return leaves zeros and not the caller's old bytes.
    out.fill(0);
    if (!backend)
        return false;
    vsdk::zv::ZvPageCollection records(0, vsdk::zv::kImageOptionsSize);
    const auto request = vsdk::zv::allChannelsRequest();
    vsdk::zv::ZvParamBlock block;
    block.type = vsdk::zv::kPageImageOptions;
    block.request = request.data();
    // Must equal the element size given to the collection, since elementCallback copies that many
    // bytes from each block.
    block.elementSize = vsdk::zv::kImageOptionsSize;
    block.elementCallback = &vsdk::zv::ZvPageCollection::elementCallback;
    block.user = &records;
    if (vsdk::zv::zvnetExports().queryParam(backend->connection(), &block) == 0 ||
        channel >= records.elements.size())
        return false;
    std::memcpy(out.data(), records.elements[channel].data(), out.size());
    return true;
}

// Treats the fields as UTC and does not check them, so hour 24 yields the next midnight.
int64_t calendarToEpochSeconds(int year, int month, int day, int hour, int minute, int second) {
    int64_t m, y;
    if (month > 2) {
        // Years are counted from March, putting the leap day last; January and February become
        // months 11 and 12 of the year before.
        m = month - 2;
        y = year;
    } else {
        m = month + 10;
        y = int64_t(year) - 1;
    }
    const int64_t days = y / 4 - y / 100 + y / 400 + 367 * m / 12 + day + 365 * y;
    // The constant is 719499 days in seconds, the day count for 1970-01-01, which therefore gives
    // 0.
    return ((days * 24 + hour) * 60 + minute) * 60 + second - 62164713600LL;
}
