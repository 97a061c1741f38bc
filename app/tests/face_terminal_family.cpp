// The face-terminal family in the copy of the client for the page tests, in place
// of the Optrinet family; its person calls go to the terminal's own port.
#include "face_terminal_family.h"

#include "vsdk/backend/sdk_factory.h"

namespace {

__attribute__((constructor)) void installFaceTerminal() {
    vsdk::registerSdkBackend(VSDK_SDK_QNSDK, [](int) { return std::make_unique<FaceTerminal>(); });
}

} // namespace
