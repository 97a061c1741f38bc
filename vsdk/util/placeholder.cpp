// The layer's sources arrive with the VSDK frame.
namespace vsdk {
int placeholder() { return 0; }
} // namespace vsdk
