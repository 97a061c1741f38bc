#include "vsdk/persondb/PersonDbClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "vsdk/util/person_json.h"
#include "vsdk/util/vsdk_utils.h"

using nlohmann::json;

namespace persondb {

namespace {

std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

int32_t intOf(const json &v) {
    if (v.is_number_integer() || v.is_number_unsigned())
        return static_cast<int32_t>(v.get<int64_t>());
    if (v.is_number_float())
        return static_cast<int32_t>(v.get<double>());
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    return 0;
}

std::string textOf(const json &v) {
    return v.is_string() ? v.get<std::string>() : v.dump();
}

} // namespace

int64_t contentLength(const std::string &head) {
    size_t lineStart = 0;
    while (lineStart < head.size()) {
        size_t lineEnd = head.find("\r\n", lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = head.size();
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || lower(line.substr(0, colon)) != "content-length")
            continue;
        size_t at = colon + 1;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        int64_t value = 0;
        size_t digits = 0;
        for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at, ++digits) {
            value = value * 10 + (line[at] - '0');
            if (value > INT32_MAX)
                return -1;
        }
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        if (digits == 0 || at != line.size())
            return -1;
        return value;
    }
    return 0;
}

VSDK_STD_Status parseStatus(const std::string &body) {
    VSDK_STD_Status status;
    if (body.empty())
        return status;
    const json root = json::parse(body, nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return status;
    if (root.contains("Code"))
        status.code = intOf(root["Code"]);
    if (root.contains("Data") && root["Data"].is_object() && root["Data"].contains("Result"))
        status.result = intOf(root["Data"]["Result"]);
    return status;
}

std::string jsonEscape(const std::string &text) {
    const std::string quoted = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    return quoted.substr(1, quoted.size() - 2);
}

std::string timeText(const VSDK_DateTime &t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buffer;
}

VSDK_DateTime parseTimeText(const std::string &text) {
    VSDK_DateTime t;
    int v[6] = {0, 0, 0, 0, 0, 0};
    std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    t.year = static_cast<uint16_t>(v[0]);
    t.month = static_cast<uint8_t>(v[1]);
    t.day = static_cast<uint8_t>(v[2]);
    t.hour = static_cast<uint8_t>(v[3]);
    t.minute = static_cast<uint8_t>(v[4]);
    t.second = static_cast<uint8_t>(v[5]);
    return t;
}

} // namespace persondb

namespace {

struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

bool connectWithin(int fd, const sockaddr_in &address, int timeoutMs) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int r = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    if (r != 0 && errno != EINPROGRESS)
        return false;
    if (r != 0) {
        if (!waitFor(fd, POLLOUT, timeoutMs))
            return false;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return false;
    }
    ::fcntl(fd, F_SETFL, flags);
    return true;
}

// One receive within the timeout; <= 0 ends the exchange.
ssize_t receive(int fd, char *buffer, size_t size, int timeoutMs) {
    if (!waitFor(fd, POLLIN, timeoutMs))
        return -1;
    ssize_t n;
    do {
        n = ::recv(fd, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

} // namespace

std::string sendPersonDbRequest(const std::string &host, int port, std::string body,
                                const PersonDbSettings &settings) {
    body += "\r\n";
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return {};
    sockaddr_in address = *reinterpret_cast<sockaddr_in *>(found->ai_addr);
    ::freeaddrinfo(found);
    address.sin_port = htons(static_cast<uint16_t>(port));

    Socket s;
    s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.fd < 0 || !connectWithin(s.fd, address, settings.connectTimeoutMs))
        return {};
    const std::string request =
        "POST /Request HTTP/1.1\r\nHOST: " + host + ":" + std::to_string(port) +
        "\r\ncontent-type: text/plain;charset=UTF-8\r\ncontent-length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(s.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return {};
        sent += static_cast<size_t>(n);
    }
    std::string head;
    char c;
    while (!(head.size() > 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0)) {
        if (head.size() >= persondb::maxHeadBytes || receive(s.fd, &c, 1, settings.receiveTimeoutMs) != 1)
            return {};
        head += c;
    }
    const int64_t length = persondb::contentLength(head);
    if (length < 0 || length > persondb::maxBodyBytes)
        return {};
    std::string reply;
    reply.reserve(static_cast<size_t>(length));
    char buffer[1024];
    while (reply.size() < static_cast<size_t>(length)) {
        const size_t want = std::min<size_t>(sizeof buffer, static_cast<size_t>(length) - reply.size());
        const ssize_t n = receive(s.fd, buffer, want, settings.receiveTimeoutMs);
        if (n <= 0)
            return {};
        reply.append(buffer, static_cast<size_t>(n));
    }
    return reply;
}

PersonDbClient::PersonDbClient(VSDK_LoginInfoInternalPtr login, PersonDbSettings settings,
                               PersonDbRelay relay)
    : login(std::move(login)), settings(settings), relay(std::move(relay)) {}

void PersonDbClient::resolveEndpoint() {
    if (!login)
        return;
    if (login->loginKind == 2) {
        int64_t number = 0;
        try {
            number = vsdk::hwidToNumber(login->hardwareId);
        } catch (...) {
            number = 0;
        }
        if (number == 0 || !relay)
            return;
        std::string relayHost;
        int32_t relayPort = 0;
        if (relay(static_cast<uint64_t>(number), static_cast<uint16_t>(settings.servicePort), relayHost,
                  relayPort)) {
            host = relayHost;
            port = relayPort;
        }
        return;
    }
    host = login->host;
    port = settings.servicePort;
}

std::string PersonDbClient::exchange(const std::string &body) {
    return sendPersonDbRequest(host, port, body, settings);
}

VSDK_STD_Status PersonDbClient::addOrEdit(VSDK_STD_Person person, const std::string &photo,
                                          const char *action) {
    if (!photo.empty())
        person.personPhoto = photo;
    std::string data;
    try {
        std::vector<std::pair<std::string, std::string>> extra{{"Action", action}};
        data = vsdk::personToJson(person, extra);
    } catch (...) {
        return {};
    }
    resolveEndpoint();
    return persondb::parseStatus(
        exchange("{\n   \"Name\":\"personListRequest\",\n   \"Data\": " + data + "\n}"));
}

VSDK_STD_Status PersonDbClient::addPerson(VSDK_STD_Person person, std::string photo) {
    return addOrEdit(std::move(person), photo, "addPerson");
}

VSDK_STD_Status PersonDbClient::editPerson(VSDK_STD_Person person, std::string photo) {
    return addOrEdit(std::move(person), photo, "editPerson");
}

VSDK_STD_Status PersonDbClient::deletePerson(VSDK_STD_Person person) {
    resolveEndpoint();
    return persondb::parseStatus(
        exchange("{\n   \"Name\":\"personListRequest\",\n   \"Data\":{\n      \"Action\":\"deletePerson\",\n"
                 "      \"PersonType\":" +
                 std::to_string(person.personType) + ",\n      \"PersonId\":\"" +
                 persondb::jsonEscape(person.id) + "\"\n   }\n}"));
}

VSDK_STD_Status PersonDbClient::deletePersons(VSDK_STD_PersonType type, const VSDK_STD_Person *persons,
                                              uint64_t count) {
    json list = json::array();
    for (uint64_t i = 0; persons && i < count; ++i)
        list.push_back({{"PersonId", persons[i].id}});
    const std::string listText = list.dump(-1, ' ', false, json::error_handler_t::replace);
    resolveEndpoint();
    return persondb::parseStatus(exchange(
        "{\n   \"Name\":\"personListRequest\",\n   \"Data\":{\n      \"Action\":\"deletePersonListPart\",\n"
        "      \"PersonType\":" +
        std::to_string(type) + ",\n      \"PersonInfoList\":" + listText + "\n   }\n}"));
}

static std::string listPageBody(VSDK_STD_PersonType type, int32_t page, int32_t pageSize) {
    return "{\n   \"Name\":\"personListRequest\",\n   \"Data\":{\n      \"Action\":\"getPersonList\",\n"
           "      \"PersonType\":" +
           std::to_string(type) + ",\n      \"PageNo\":" + std::to_string(page) +
           ",\n      \"PageSize\":" + std::to_string(pageSize) + "\n   }\n}";
}

// The PersonList of an accepted reply; empty when it is missing or not a list.
static json personListOf(const std::string &body) {
    const json root = json::parse(body, nullptr, false);
    if (root.is_object() && root.contains("Data") && root["Data"].is_object() &&
        root["Data"].contains("PersonList") && root["Data"]["PersonList"].is_array())
        return root["Data"]["PersonList"];
    return json::array();
}

VSDK_STD_PersonDetails PersonDbClient::fetchPerson(VSDK_STD_PersonType type, const std::string &personId,
                                                   int getPhoto) {
    VSDK_STD_PersonDetails details;
    const std::string body =
        exchange("{\n   \"Name\":\"personListRequest\",\n   \"Data\":{\n      \"Action\":\"getPerson\",\n"
                 "      \"PersonType\":" +
                 std::to_string(type) + ",\n      \"PersonId\":\"" + persondb::jsonEscape(personId) +
                 "\",\n      \"GetPhoto\":" + std::to_string(getPhoto) + "\n   }\n}");
    details.status = persondb::parseStatus(body);
    if (details.status.code == 1)
        details.person = vsdk::personFromJson(body);
    return details;
}

VSDK_STD_PersonList PersonDbClient::getPersons(VSDK_STD_PersonType type, int32_t page, int32_t pageSize,
                                               int getPhoto) {
    VSDK_STD_PersonList list;
    resolveEndpoint();
    const std::string body = exchange(listPageBody(type, page, pageSize));
    list.status = persondb::parseStatus(body);
    if (list.status.code != 1)
        return list;
    for (const json &element : personListOf(body)) {
        if (!element.is_object() || !element.contains("PersonId"))
            continue;
        list.persons.push_back(fetchPerson(type, persondb::textOf(element["PersonId"]), getPhoto).person);
    }
    return list;
}

VSDK_STD_PersonCount PersonDbClient::getPersonsCount(VSDK_STD_PersonType type) {
    VSDK_STD_PersonCount count;
    resolveEndpoint();
    const std::string body = exchange(listPageBody(type, 1, 2147483647));
    count.status = persondb::parseStatus(body);
    if (count.status.code == 1)
        count.count = static_cast<int32_t>(personListOf(body).size());
    return count;
}

VSDK_STD_PersonDetails PersonDbClient::getPersonDetails(VSDK_STD_PersonType type, std::string personId,
                                                        int getPhoto) {
    resolveEndpoint();
    return fetchPerson(type, personId, getPhoto);
}

VSDK_STD_AttendanceList PersonDbClient::requestAttendance(VSDK_STD_PersonType type, int32_t page,
                                                          int32_t pageSize, const VSDK_DateTime *begin,
                                                          const VSDK_DateTime *end) {
    VSDK_STD_AttendanceList list;
    const VSDK_DateTime none;
    resolveEndpoint();
    const std::string body = exchange(
        "{\n   \"Name\":\"hisComListRequest\",\n   \"Data\":{\n       \"PageNo\":" + std::to_string(page) +
        ",\n       \"PageSize\":" + std::to_string(pageSize) + ",\n       \"PersonType\":" +
        std::to_string(type) + ",\n       \"TimeBegin\":\"" + persondb::timeText(begin ? *begin : none) +
        "\",\n       \"TimeEnd\":\"" + persondb::timeText(end ? *end : none) + "\"\n   }\n}");
    list.status = persondb::parseStatus(body);
    if (list.status.code != 1)
        return list;
    const json root = json::parse(body, nullptr, false);
    if (!root.is_object() || !root.contains("Data") || !root["Data"].is_object() ||
        !root["Data"].contains("list") || !root["Data"]["list"].is_array())
        return list;
    for (const json &element : root["Data"]["list"]) {
        if (!element.is_object())
            continue;
        VSDK_STD_Attendance record;
        if (element.contains("UserID"))
            record.userId = persondb::textOf(element["UserID"]);
        if (element.contains("Name"))
            record.name = persondb::textOf(element["Name"]);
        // The record's date and time, in the same text form as the request's range.
        if (element.contains("Time") && element["Time"].is_string())
            record.time = persondb::parseTimeText(element["Time"].get<std::string>());
        list.records.push_back(std::move(record));
    }
    return list;
}
