#pragma once

#include <cstdio>
#include <cstdlib>

// WENDREL_ASSERT(condition) states what a caller must have made sure of. A breach
// is a bug in the caller, with no sensible value to go on with (an element past
// the end of a list, the text of a number): debug builds, which the tests run
// under, stop at once and say which condition failed where, rather than read past
// the end or throw across a library edge. Release builds do not evaluate the
// condition, as the standard assert does not, so the accessors that every paint
// and keystroke goes through cost what they cost before; the condition is still
// compiled there, so it cannot rot.
namespace wendrel::detail {

[[noreturn]] inline void preconditionFailed(const char* condition, const char* file, int line) noexcept
{
    std::fprintf(stderr, "%s:%d: precondition failed: %s\n", file, line, condition);
    std::abort();
}

} // namespace wendrel::detail

#ifdef NDEBUG
#define WENDREL_ASSERT(condition) static_cast<void>(false && (condition))
#else
#define WENDREL_ASSERT(condition) \
    (static_cast<bool>(condition) ? static_cast<void>(0) \
                                  : ::wendrel::detail::preconditionFailed(#condition, __FILE__, __LINE__))
#endif
