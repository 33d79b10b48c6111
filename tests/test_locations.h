#pragma once

// Where a build's test files and programs are. Each test target defines the ones it uses in
// a source that CMake generates (cmake/TestLocations.cmake).
namespace test_locations {

extern const char* const fixturesDir;           // tests/fixtures
extern const char* const iconFile;              // assets/icon/tollivan.ico
extern const char* const testPeer;              // the listening/connecting test peer
extern const char* const program;               // the built tollivan
extern const char* const installUpdateHelper;   // the test build of the root helper
extern const char* const updateFakeDir;         // the root helper's stand-in system
extern const char* const policyFile;            // the root helper's polkit action
extern const char* const updatePackageCurrent;  // this version's package, test-signed trust
extern const char* const updatePackageNext;     // the next version's package
extern const char* const updatePackageBroken;   // a next version that cannot start

}  // namespace test_locations
