// Attributes of clang's thread-safety analysis (-Wthread-safety): which mutex guards a member,
// which a function needs held, takes or gives back. Under another compiler they are nothing.
#pragma once

#if defined(__clang__)
#define VYR_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define VYR_THREAD_ATTRIBUTE(x)
#endif

// A class whose objects are locks.
#define CAPABILITY(x) VYR_THREAD_ATTRIBUTE(capability(x))
// A class whose objects hold a lock from their construction to their end.
#define SCOPED_CAPABILITY VYR_THREAD_ATTRIBUTE(scoped_lockable)
// A member read or written only with the lock `x` held.
#define GUARDED_BY(x) VYR_THREAD_ATTRIBUTE(guarded_by(x))
// A pointer whose target is read or written only with the lock `x` held.
#define PT_GUARDED_BY(x) VYR_THREAD_ATTRIBUTE(pt_guarded_by(x))
// A function called with these locks held, which it leaves held.
#define REQUIRES(...) VYR_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
// A function that takes these locks (or, without arguments, the object it is called on).
#define ACQUIRE(...) VYR_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
// A function that gives them back.
#define RELEASE(...) VYR_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
// A function called without these locks held (it takes them itself).
#define EXCLUDES(...) VYR_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
// A function that tells the analysis these locks are held (by what it knows and the analysis
// cannot see).
#define ASSERT_CAPABILITY(...) VYR_THREAD_ATTRIBUTE(assert_capability(__VA_ARGS__))
