#pragma once

#include <mutex>

namespace tollivan::platform {

// A shared library opened when the program first calls into it, not when the program starts:
// the database client and the web client bring a TLS library and a dozen more of their own,
// which a window that has not touched the database or the network yet would only carry.
//
// The program's calls keep the library's own names: a file of forwarders defines each function
// it uses, and each forwarder looks its function up once. A library or function that cannot be
// found ends the program with the loader's message, as a missing library ended its start.
class LibraryOnFirstUse {
 public:
  constexpr explicit LibraryOnFirstUse(const char* soname) : soname_(soname) {}
  LibraryOnFirstUse(const LibraryOnFirstUse&) = delete;
  LibraryOnFirstUse& operator=(const LibraryOnFirstUse&) = delete;

  void* symbol(const char* name);

 private:
  const char* soname_;
  std::once_flag opened_;
  void* handle_ = nullptr;
};

// The library's function that the forwarder `Forwarder` stands in for, looked up on the first
// call. `Forwarder` is the forwarder's own address, which also gives the function's type.
template <auto Forwarder>
decltype(Forwarder) libraryFunction(LibraryOnFirstUse& library, const char* name) {
  static const auto function = reinterpret_cast<decltype(Forwarder)>(library.symbol(name));
  return function;
}

}  // namespace tollivan::platform
