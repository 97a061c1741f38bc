#pragma once
// Client of a face terminal's person database: one HTTP/1.1 POST to /Request per
// request, each on its own TCP connection, JSON in and out. The terminal's
// service has no login of its own. Called under the integrator's lock only; no
// lock of its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vsdk/api/VSDK_types.h"
#include "vsdk/backend/vsdk_internal_types.h"

// Settings of the terminal service; tests point them at a loopback fake.
struct PersonDbSettings {
    int servicePort = 8011;
    int receiveTimeoutMs = 5000;
    int connectTimeoutMs = 5000;
};

namespace persondb {

// Largest reply head and body accepted; anything announced beyond fails the exchange.
constexpr size_t maxHeadBytes = 16384;
constexpr int64_t maxBodyBytes = 64ll << 20;

// The announced body length of a reply head: 0 without a Content-Length line,
// -1 when the value is not a number in range. Header names are matched without
// regard to case, with optional white space after the colon.
int64_t contentLength(const std::string &head);
// Code and Data.Result of a reply body; {0, 0} when no usable reply came.
VSDK_STD_Status parseStatus(const std::string &body);
// JSON string content of a text (without the surrounding quotes).
std::string jsonEscape(const std::string &text);
std::string timeText(const VSDK_DateTime &t);
VSDK_DateTime parseTimeText(const std::string &text);

} // namespace persondb

// The cloud's relay of a hardware-id terminal's service port: false when it gave none.
using PersonDbRelay =
    std::function<bool(uint64_t hardwareId, uint16_t servicePort, std::string &host, int32_t &port)>;

class PersonDbClient {
public:
    // A hardware-id login (kind 2) reaches its terminal through the relay; without one it
    // has no address and every request fails.
    explicit PersonDbClient(VSDK_LoginInfoInternalPtr login, PersonDbSettings settings = PersonDbSettings(),
                            PersonDbRelay relay = {});

    VSDK_STD_Status addPerson(VSDK_STD_Person person, std::string photo);
    VSDK_STD_Status editPerson(VSDK_STD_Person person, std::string photo);
    VSDK_STD_Status deletePerson(VSDK_STD_Person person);
    VSDK_STD_Status deletePersons(VSDK_STD_PersonType type, const VSDK_STD_Person *persons, uint64_t count);
    VSDK_STD_PersonList getPersons(VSDK_STD_PersonType type, int32_t page, int32_t pageSize, int getPhoto);
    VSDK_STD_PersonCount getPersonsCount(VSDK_STD_PersonType type);
    VSDK_STD_PersonDetails getPersonDetails(VSDK_STD_PersonType type, std::string personId, int getPhoto);
    VSDK_STD_AttendanceList requestAttendance(VSDK_STD_PersonType type, int32_t page, int32_t pageSize,
                                              const VSDK_DateTime *begin, const VSDK_DateTime *end);

    const std::string &currentHost() const { return host; }
    int currentPort() const { return port; }

private:
    void resolveEndpoint();
    std::string exchange(const std::string &body);
    VSDK_STD_PersonDetails fetchPerson(VSDK_STD_PersonType type, const std::string &personId, int getPhoto);
    VSDK_STD_Status addOrEdit(VSDK_STD_Person person, const std::string &photo, const char *action);

    VSDK_LoginInfoInternalPtr login;
    PersonDbSettings settings;
    PersonDbRelay relay;
    int32_t port = 0;
    std::string host;
};

// host, port, body -> reply body; empty on any failure.
std::string sendPersonDbRequest(const std::string &host, int port, std::string body,
                                const PersonDbSettings &settings);
