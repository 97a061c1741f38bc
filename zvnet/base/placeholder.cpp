// The library's sources arrive with its frame.
namespace zv {
int placeholder() { return 0; }
} // namespace zv
