/*
 * Runs findLocalInfra against a made-up profile in the temporary directory, first empty and then
 * with two stub programs, and checks that the program paths appear only the second time while the
 * data directory is already named the first time.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "provision/local_infra.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;

// Scoop's Redis and MinIO under the profile, each only once it is installed.
TEST(LocalInfraPlaces, ScoopsRedisAndMinioUnderTheProfile) {
  const fs::path profile =
      fs::temp_directory_path() / ("tollivan-profile-" + std::to_string(GetCurrentProcessId()));
  // Process ids get reused, so an aborted run may have left stubs here that would spoil the empty
  // first half.
  fs::remove_all(profile);
  const fs::path redis = profile / "scoop/apps/redis/current/redis-server.exe";
  const fs::path minio = profile / "scoop/apps/minio/current/minio.exe";

  LocalInfraPaths none = findLocalInfra(profile.string());
  EXPECT_EQ(none.redisProgram, "");
  EXPECT_EQ(none.minioProgram, "");
  EXPECT_EQ(fs::path(none.minioDataDir), profile / "minio_data");

  for (const fs::path& program : {redis, minio}) {
    fs::create_directories(program.parent_path());
    // The lookup only asks for a regular file, so two bytes suffice.
    std::ofstream(program) << "MZ";
  }
  const LocalInfraPaths both = findLocalInfra(profile.string());
  EXPECT_EQ(fs::path(both.redisProgram), redis.lexically_normal());
  EXPECT_EQ(fs::path(both.minioProgram), minio.lexically_normal());
  EXPECT_FALSE(servicesAreUsuallySystemd());
  fs::remove_all(profile);
}

}  // namespace
}  // namespace tollivan
