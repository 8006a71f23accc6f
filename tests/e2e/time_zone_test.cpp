// The zone a photo's capture time is taken in, as a user sets it (or does
// not): TZ in any case, TZ set but empty, and no TZ at all, where the
// system's standard time counts.
#include <filesystem>
#include <ostream>

#include "shotname_test.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#include <time.h>
#endif

namespace fs = std::filesystem;

namespace {

// The seconds to add to the system's standard time to get UTC.
#ifdef _WIN32
// Under Wine the system's zone is the zone of the TZ that Wine was started
// with, which the test program sees as its own TZ (CMakeLists.txt starts the
// end-to-end tests in China's time and once more in New York's).
std::optional<long long> system_standard_bias() {
  char zone[64] = {};
  const DWORD length = ::GetEnvironmentVariableA("TZ", zone, sizeof zone);
  const std::string name(zone, length < sizeof zone ? length : 0);
  if (name == "CST-8") return -8 * 3600;
  if (name == "America/New_York") return 5 * 3600;  // EST, whatever the season
  return std::nullopt;
}
#else
// The C library's standard offset of the local zone, with TZ unset as the
// program will have it.
std::optional<long long> system_standard_bias() {
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> kept = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::unsetenv("TZ");
  ::tzset();
  const long long bias = ::timezone;
  if (kept) ::setenv("TZ", kept->c_str(), 1);
  ::tzset();
  return bias;
}
#endif

// The fixture photo's capture time, 2012-08-15 09:30:00, as seconds of that
// wall clock read as UTC; the packed time adds the zone's bias.
constexpr long long kCaptureWallClock = kCaptureInstant + 8LL * 3600;

struct ZoneCase {
  const char* what;
  std::optional<const char*> name;  // the variable's name as set; nothing: no such variable
  const char* value;
  std::optional<long long> bias;  // nothing: the system's standard time
};

std::ostream& operator<<(std::ostream& out, const ZoneCase& c) { return out << c.what; }

class TimeZoneOfThePhoto : public ShotnameTest, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(TimeZoneOfThePhoto, NamesThePhotoAfterItsCaptureTimeInThatZone) {
  const ZoneCase& c = GetParam();
  const std::optional<long long> bias = c.bias ? c.bias : system_standard_bias();
  if (!bias) GTEST_SKIP() << "the system's zone is not known to this test";
  write_photo("IMG_0001.JPG");
  const auto before = snapshot_files(folder.path());
  ProgramRun run = in_folder({"IMG_0001.JPG"});
  run.environment = {{"TZ", std::nullopt}, {"tz", std::nullopt}};
  if (c.name) run.environment.emplace_back(*c.name, c.value);

  const ProgramResult result = run_program(run);

  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  const std::string renamed = photo_name_for(kCaptureWallClock + *bias);
  EXPECT_EQ(snapshot_files(folder.path()), (std::map<std::string, std::string>{{renamed, before.at("IMG_0001.JPG")}}))
      << "bias " << *bias;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimeZoneOfThePhoto,
    ::testing::Values(ZoneCase{"China", "TZ", "CST-8", -8 * 3600},
                      ZoneCase{"lower-case name", "tz", "CST-8", -8 * 3600},
                      ZoneCase{"west of Greenwich", "TZ", "EST5EDT", 5 * 3600},
                      ZoneCase{"set but empty: China's standard time read as eight hours west", "TZ", "", 8 * 3600},
                      ZoneCase{"not set: the system's standard time", std::nullopt, "", std::nullopt}));

// The run without TZ once more, with the file times too: under Wine the
// system's zone is China's, which keeps no daylight saving time, so the
// stamp is the capture instant whatever the season.
TEST_F(ShotnameTest, SystemZoneWithoutTzStampsTheCaptureInstant) {
  const std::optional<long long> bias = system_standard_bias();
  if (bias != -8 * 3600) GTEST_SKIP() << "the system's zone is not China's";
  write_photo("IMG_0001.JPG");
  ProgramRun run = in_folder({"IMG_0001.JPG"});
  run.environment = {{"TZ", std::nullopt}};

  EXPECT_EQ(run_program(run).exit_status, 0);

  ASSERT_TRUE(fs::exists(folder / "AEJFGMKE.JPG"));
  EXPECT_EQ(file_times(folder / "AEJFGMKE.JPG"), (FileTimes{kCaptureInstant, kCaptureInstant}));
}

}  // namespace
