#pragma once
// Marks the threads on which the library calls its caller back: the I/O threads, the
// task workers, the search workers and runs, and a synchronous exchange while it hands
// its answer over. A call that must never come from a callback (ZVNetRelease, which
// would have to join the very thread it runs on or leave its tasks running) can tell.

namespace zvnet {

class library_thread_scope {
public:
    library_thread_scope();
    ~library_thread_scope();
    library_thread_scope(const library_thread_scope &) = delete;
    library_thread_scope &operator=(const library_thread_scope &) = delete;
};

// True inside such a scope on the calling thread.
bool on_library_thread();

} // namespace zvnet
