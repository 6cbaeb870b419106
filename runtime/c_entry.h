// No exception crosses an extern "C" boundary: every entry of a shared
// object (a tool table, a target's procedure vector, an export) runs its
// body through c_entry, which answers the entry's failure value instead.
#pragma once
#include <new>
#include <type_traits>
#include <utility>

namespace zel {

// The body's answer; `failed` when it throws, `no_memory` when that is a
// std::bad_alloc. A body without answer just ends.
template <class F, class R = std::invoke_result_t<F &>>
R c_entry(F &&body, std::type_identity_t<R> failed, std::type_identity_t<R> no_memory) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return no_memory;
    } catch (...) {
        return failed;
    }
}

template <class F, class R = std::invoke_result_t<F &>>
R c_entry(F &&body, std::type_identity_t<R> failed) noexcept {
    return c_entry(body, failed, failed);
}

template <class F>
requires std::is_void_v<std::invoke_result_t<F &>>
void c_entry(F &&body) noexcept {
    try {
        body();
    } catch (...) {}
}

// A function made an entry, for the slots of a procedure vector:
// slot = c_entry_of<function, failed, no_memory>.
template <auto F, auto Failed, auto NoMemory = Failed, class... A>
auto c_entry_of(A... args) noexcept -> decltype(F(args...)) {
    return c_entry([&] { return F(args...); }, Failed, NoMemory);
}

template <auto F, class... A>
requires std::is_void_v<decltype(F(std::declval<A>()...))>
void c_entry_of(A... args) noexcept {
    c_entry([&] { F(args...); });
}

}  // namespace zel
