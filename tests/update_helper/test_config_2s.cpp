// The helper of the helper's own tests, where the health mark is written the moment the
// helper says it installed: waiting out a version that never reports takes two seconds.
#define TOLLIVAN_TEST_HEALTH_WAIT_SECONDS 2
#include "test_config.cpp"
