#pragma once
// Whether this build runs under AddressSanitizer, UndefinedBehaviorSanitizer
// or ThreadSanitizer: their runtimes own the allocator and descriptor 2's
// reports, so code that works on either asks first. gcc says so with
// __SANITIZE_ADDRESS__ (it has no macro for UBSan alone, which the builds
// here always pair with ASan), clang with __has_feature.

namespace corvelane {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kBuiltWithSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer) ||                       \
    __has_feature(thread_sanitizer)
inline constexpr bool kBuiltWithSanitizer = true;
#else
inline constexpr bool kBuiltWithSanitizer = false;
#endif
#else
inline constexpr bool kBuiltWithSanitizer = false;
#endif

} // namespace corvelane
