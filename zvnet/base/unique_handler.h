#pragma once
// A move-only completion handler of one call signature. Sessions hand every asynchronous
// step's lambda over as this one type, so each Asio or Beast operation is compiled once
// per stream type instead of once per lambda. A lambda that captures up to three shared
// pointers (a session, a stream and a flag, say) is kept inline, inside the operation as
// before, so a step allocates nothing more; a larger one goes to the heap.
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace zvnet {

template <class Sig> class unique_handler;

template <class R, class... Args> class unique_handler<R(Args...)> {
public:
    unique_handler() noexcept = default;

    template <class F, class D = std::decay_t<F>,
              class = std::enable_if_t<!std::is_same<D, unique_handler>::value &&
                                       std::is_invocable_r<R, D &, Args...>::value>>
    unique_handler(F &&f) { // NOLINT: converts at the call site on purpose
        if constexpr (fits_inline<D>()) {
            ::new (static_cast<void *>(storage_)) D(std::forward<F>(f));
            ops_ = &inline_ops<D>;
        } else {
            ::new (static_cast<void *>(storage_)) D *(new D(std::forward<F>(f)));
            ops_ = &heap_ops<D>;
        }
    }

    unique_handler(unique_handler &&other) noexcept : ops_(other.ops_) {
        if (ops_)
            ops_->move(other.storage_, storage_);
        other.ops_ = nullptr;
    }

    unique_handler &operator=(unique_handler &&other) noexcept {
        if (this != &other) {
            reset();
            ops_ = other.ops_;
            if (ops_)
                ops_->move(other.storage_, storage_);
            other.ops_ = nullptr;
        }
        return *this;
    }

    unique_handler(const unique_handler &) = delete;
    unique_handler &operator=(const unique_handler &) = delete;
    ~unique_handler() { reset(); }

    explicit operator bool() const noexcept { return ops_ != nullptr; }

    R operator()(Args... args) { return ops_->call(storage_, std::forward<Args>(args)...); }

private:
    static constexpr std::size_t inline_size = 6 * sizeof(void *); // three shared pointers

    struct ops_table {
        R (*call)(void *, Args &&...);
        void (*move)(void *from, void *to) noexcept; // leaves from destroyed
        void (*destroy)(void *) noexcept;
    };

    template <class D> static constexpr bool fits_inline() {
        return sizeof(D) <= inline_size && alignof(D) <= alignof(std::max_align_t) &&
               std::is_nothrow_move_constructible<D>::value;
    }

    template <class D> static R call_inline(void *p, Args &&...args) {
        return (*static_cast<D *>(p))(std::forward<Args>(args)...);
    }
    template <class D> static void move_inline(void *from, void *to) noexcept {
        D *f = static_cast<D *>(from);
        ::new (to) D(std::move(*f));
        f->~D();
    }
    template <class D> static void destroy_inline(void *p) noexcept { static_cast<D *>(p)->~D(); }

    template <class D> static R call_heap(void *p, Args &&...args) {
        return (**static_cast<D **>(p))(std::forward<Args>(args)...);
    }
    template <class D> static void move_heap(void *from, void *to) noexcept {
        ::new (to) D *(*static_cast<D **>(from));
    }
    template <class D> static void destroy_heap(void *p) noexcept { delete *static_cast<D **>(p); }

    template <class D>
    static constexpr ops_table inline_ops{&call_inline<D>, &move_inline<D>, &destroy_inline<D>};
    template <class D> static constexpr ops_table heap_ops{&call_heap<D>, &move_heap<D>, &destroy_heap<D>};

    void reset() noexcept {
        if (ops_)
            ops_->destroy(storage_);
        ops_ = nullptr;
    }

    alignas(std::max_align_t) unsigned char storage_[inline_size];
    const ops_table *ops_ = nullptr;
};

} // namespace zvnet
