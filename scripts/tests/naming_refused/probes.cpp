// Names the naming check must refuse beside names it must let pass, under the
// convention of the tests' shared helpers (this folder's .clang-tidy links theirs).
namespace probes {

constexpr int kTries = 3;
constexpr int max_tries = 3;

class ProbeState {
public:
    int pass_count() const { return passed_; }
    int failCount() const { return count; }
    int public_total = 0;

private:
    int passed_ = 0;
    int count = 0;
};

struct probe_result {
    bool ok = false;
};

int wait_shorter(int timeout_ms) {
    return timeout_ms / kTries;
}
int waitLonger(int timeoutMs) {
    return timeoutMs * max_tries;
}

int sum_up() {
    int time_left = wait_shorter(10);
    int timeLeft = waitLonger(10);
    return time_left + timeLeft;
}

} // namespace probes
