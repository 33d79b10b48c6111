#pragma once

// Marks a definition that a test build of the program replaces at link time with its own
// (weak); nothing at run time can change it. mingw's linker leaves weak definitions
// unresolved, so the Windows build, which has no such test builds, defines this empty.
#ifndef TOLLIVAN_REPLACEABLE
#define TOLLIVAN_REPLACEABLE __attribute__((weak))
#endif
