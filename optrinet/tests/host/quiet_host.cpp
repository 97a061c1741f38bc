// A host of the library that uses nothing but the exports: a login, a configuration
// read that makes the JSON layer complain, a logout and a clean-up. Its standard
// output and error are the host's own, so the library must leave them empty.
//   optrinet_quiet_host <port> <password>
#include <cstdint>
#include <cstdlib>

#include "OptrinetAPI.h"

int main(int argc, char **argv) {
    if (argc != 3)
        return 64;
    if (Optrinet_Init(nullptr, nullptr, 0) != 1)
        return 2;
    int32_t error = 0;
    const OptrinetHandle handle =
        Optrinet_Login("127.0.0.1", uint16_t(std::atoi(argv[1])), "admin", argv[2], nullptr, &error, 0);
    if (!handle)
        return 3;
    uint8_t record[8];
    uint32_t returned = 0;
    const int32_t got = Optrinet_GetDevConfig(handle, 63, 0, record, int32_t(sizeof record), &returned, 5000);
    Optrinet_Logout(handle);
    Optrinet_Cleanup();
    return got == 1 ? 0 : 4;
}
