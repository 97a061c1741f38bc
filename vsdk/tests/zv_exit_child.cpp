// Logs in to the ZV device on 127.0.0.1:<port> and exits without VSDK_cleanup, so the
// exit path itself must end the session. A process of its own: a fork of the test
// binary would inherit the locks of threads that are not there in the child.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "family_services.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/backend/sdk_families.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <port> <password>\n", argv[0]);
        return 2;
    }
    ZvsdkInterface::install(vsdk_test::familyServices(vsdk::SdkFamily::Zv));
    VSDK_Result r;
    VSDK_LoginInfo info;
    info.sdkType = 7;
    info.connectStr = std::string("127.0.0.1:") + argv[1];
    info.userName = "admin";
    info.password = argv[2];
    const bool ok = VSDK_init(nullptr) && VSDK_login(&info, &r);
    std::printf("login %d\n", ok ? 1 : 0);
    std::fflush(stdout);
    std::exit(0);
}
