#include "platform/linux/library_on_first_use.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace tollivan::platform {

namespace {

[[noreturn]] void cannotLoad(const char* what) {
  std::fprintf(stderr, "tollivan: %s\n", what != nullptr ? what : "a shared library is missing");
  std::abort();
}

}  // namespace

void* LibraryOnFirstUse::symbol(const char* name) {
  std::call_once(opened_, [this] {
    // Local: the library's names must not stand in for the forwarders of the same name.
    handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) cannotLoad(dlerror());
  });
  void* found = dlsym(handle_, name);
  if (found == nullptr) cannotLoad(dlerror());
  return found;
}

}  // namespace tollivan::platform
