/*
 * Checks against the real loader that the library is opened by the first symbol lookup and not by
 * the constructor, and that a failed lookup ends the program.
 */
#include "platform/linux/library_on_first_use.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace tollivan::platform {
namespace {

// A library of every Debian system (dpkg needs it) that nothing in this program links.
constexpr const char* kUnlinkedLibrary = "libbz2.so.1.0";

bool loaded(const char* soname) {
  // RTLD_NOLOAD only asks: it gives a handle if the library is already in the process and loads
  // nothing itself.
  void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  // The successful query added a reference, which is given back here.
  dlclose(handle);
  return true;
}

TEST(LibraryOnFirstUse, OpensTheLibraryOnlyWhenAFunctionIsFirstAskedFor) {
  ASSERT_FALSE(loaded(kUnlinkedLibrary)) << "something else loaded it: nothing left to check";
  LibraryOnFirstUse library(kUnlinkedLibrary);
  EXPECT_FALSE(loaded(kUnlinkedLibrary));

  const auto version = reinterpret_cast<const char* (*)()>(library.symbol("BZ2_bzlibVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_TRUE(loaded(kUnlinkedLibrary));
  EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
  // A second function comes from the same opening.
  EXPECT_NE(library.symbol("BZ2_bzBuffToBuffCompress"), nullptr);
}

TEST(LibraryOnFirstUseDeathTest, AMissingLibraryOrFunctionEndsTheProgramWithTheLoadersMessage) {
  // EXPECT_DEATH runs the statement in a child process, so the abort does not end the test run.
  EXPECT_DEATH(LibraryOnFirstUse("libtollivan-absent.so.0").symbol("anything"),
               "tollivan: libtollivan-absent.so.0: cannot open shared object file");
  LibraryOnFirstUse library(kUnlinkedLibrary);
  EXPECT_DEATH(library.symbol("BZ2_noSuchFunction"), "undefined symbol: BZ2_noSuchFunction");
}

}  // namespace
}  // namespace tollivan::platform
