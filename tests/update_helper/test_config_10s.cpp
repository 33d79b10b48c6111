// The helper that updates the test builds of the program: a real program, started again
// under a sanitizer while other suites run, may take seconds to report itself healthy.
#define TOLLIVAN_TEST_HEALTH_WAIT_SECONDS 10
#include "test_config.cpp"
