// A host of the library that uses nothing but the exports: a login, configuration
// reads whose replies make the JSON layer complain or do not read whole, a logout and
// a clean-up. Its standard output and error are the host's own, so the library must
// leave them empty; what each read answered goes to the results file.
//   optrinet_quiet_host <port> <password> <results file> <command>:<size>...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "OptrinetAPI.h"

int main(int argc, char **argv) {
    if (argc < 4)
        return 64;
    if (Optrinet_Init(nullptr, nullptr, 0) != 1)
        return 2;
    int32_t error = 0;
    const OptrinetHandle handle =
        Optrinet_Login("127.0.0.1", uint16_t(std::atoi(argv[1])), "admin", argv[2], nullptr, &error, 0);
    if (!handle)
        return 3;
    FILE *results = std::fopen(argv[3], "w");
    if (!results)
        return 5;
    for (int i = 4; i < argc; ++i) {
        int32_t command = 0, size = 0;
        if (std::sscanf(argv[i], "%d:%d", &command, &size) != 2 || size <= 0)
            return 64;
        std::vector<uint8_t> record(static_cast<size_t>(size));
        uint32_t returned = 0;
        const int32_t got = Optrinet_GetDevConfig(handle, command, 0, record.data(), size, &returned, 5000);
        std::fprintf(results, "%d %d\n", command, got);
    }
    std::fclose(results);
    Optrinet_Logout(handle);
    return Optrinet_Cleanup() == 1 ? 0 : 4;
}
