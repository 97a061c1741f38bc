// A floor of the VSDK layer linked by itself, whole, with the floors below it (see
// vsdk/tests/CMakeLists.txt): it links only if the floor calls nothing above it. It never runs.
int main() {
    return 0;
}
