/*
 * Tests how a calendar time and a bias become one second count, with -1 when the count falls
 * outside 0 to 2147483647; how a bias is read from a TZ value; and how an environment variable is
 * found whatever the case of its name. Table rows check `pack_time_with_bias` against worked
 * counts, including fields out of range that carry into their neighbours. `pack_time` must fill
 * its state's bias on the first call and use it from then on. On systems other than Windows, zone
 * names are checked against the installed zone database, and `SavedTz` puts TZ back afterwards.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "services/files/time_pack_internal.h"
#include "services/files/time_pack_platform.h"
#include "services/process/environment_internal.h"

namespace {

// One row of the table: the fields and bias passed to `pack_time_with_bias` and the count
// expected; `what` names the row when it fails.
struct PackCase {
  const char* what;
  // The bias is in seconds and is added to the local time, so zones west of Greenwich have a
  // positive bias: 28800 for eight hours west.
  std::int32_t year, month, day, hour, minute, second, bias;
  PackedTime packed;
};

class PackTimeWithBias : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackTimeWithBias, GivesTheCountOrMinusOne) {
  const PackCase& c = GetParam();
  EXPECT_EQ(pack_time_with_bias(c.year, c.month, c.day, c.hour, c.minute, c.second, c.bias), c.packed) << c.what;
}

// Worked example: 2012-08-15 09:30:00 with bias 0 packs to 1345023000, and with bias -28800 (eight
// hours east) to 1345023000 - 28800 = 1344994200. The rows that mention a step leaving 32 bits
// expect -1 even where the final sum would fit. With 2038-01-19 03:15 and second -60, the true
// result is 03:14:00, yet the count is refused on the way there.
INSTANTIATE_TEST_SUITE_P(
    WorkedValues, PackTimeWithBias,
    ::testing::Values(
        PackCase{"capture example, 8 hours east", 2012, 8, 15, 9, 30, 0, -28800, 1344994200},
        PackCase{"capture example, bias 0", 2012, 8, 15, 9, 30, 0, 0, 1345023000},
        PackCase{"epoch", 1970, 1, 1, 0, 0, 0, 0, 0},
        PackCase{"epoch east of Greenwich is before 1970 UTC", 1970, 1, 1, 0, 0, 0, -28800, -1},
        PackCase{"epoch reached from the east", 1970, 1, 1, 8, 0, 0, -28800, 0},
        PackCase{"1969 accepted when the biased result is not negative", 1969, 12, 31, 20, 0, 0, 28800, 14400},
        PackCase{"1968 refused whatever the bias", 1968, 12, 31, 0, 0, 0, 400 * 86400, -1},
        PackCase{"last packable second", 2038, 1, 19, 3, 14, 7, 0, 2147483647},
        PackCase{"one second later", 2038, 1, 19, 3, 14, 8, 0, -1},
        PackCase{"last packable second, 8 hours west", 2038, 1, 18, 19, 14, 7, 28800, 2147483647},
        PackCase{"one second later, 8 hours west", 2038, 1, 18, 19, 14, 8, 28800, -1},
        PackCase{"a step leaves 32 bits even though a later one would come back", 2038, 1, 19, 3, 15, -60, 0, -1},
        PackCase{"a step leaves 32 bits although the bias would bring it back", 2038, 1, 19, 3, 14, 8, -28800, -1},
        PackCase{"2039 overflows while counting", 2039, 1, 1, 0, 0, 0, -28800, -1},
        PackCase{"2040 refused at once", 2040, 1, 1, 0, 0, 0, -28800, -1},
        PackCase{"month 0 is December before", 2011, 0, 15, 12, 0, 0, 0, 1292414400},
        PackCase{"December before", 2010, 12, 15, 12, 0, 0, 0, 1292414400},
        PackCase{"month 13 is January after", 2011, 13, 1, 0, 0, 0, 0, 1325376000},
        PackCase{"month -5 is July before", 2011, -5, 1, 0, 0, 0, 0, 1277942400},
        PackCase{"month normalised into 1968", 1969, 0, 31, 0, 0, 0, 400 * 86400, -1},
        PackCase{"month normalised into 2040", 2039, 13, 1, 0, 0, 0, -28800, -1},
        PackCase{"29 February of a common year", 2011, 2, 29, 0, 0, 0, 0, 1298937600},
        PackCase{"2000 is a leap year", 2000, 3, 1, 0, 0, 0, 0, 951868800},
        PackCase{"29 February of a leap year", 2012, 2, 29, 0, 0, 0, 0, 1330473600},
        // One day of each month that no other case reaches: a wrong entry in
        // the month table moves every photo of that month.
        PackCase{"April", 2013, 4, 30, 0, 0, 0, 0, 1367280000}, PackCase{"June", 2013, 6, 1, 0, 0, 0, 0, 1370044800},
        PackCase{"September", 2013, 9, 15, 0, 0, 0, 0, 1379203200},
        PackCase{"October", 2013, 10, 31, 0, 0, 0, 0, 1383177600},
        PackCase{"November", 2013, 11, 30, 0, 0, 0, 0, 1385769600},
        PackCase{"day 0 is the last of the month before", 2011, 5, 0, 0, 0, 0, 0, 1304121600},
        PackCase{"24:60:60 carries", 2012, 8, 15, 24, 60, 60, 0, 1345078860},
        PackCase{"negative hour counts backward", 2012, 8, 15, -1, 0, 0, 0, 1344985200},
        PackCase{"all zeros", 0, 0, 0, 0, 0, 0, 0, -1},
        PackCase{"int16 extremes", 32767, 32767, 32767, 32767, 32767, 32767, 0, -1}));

// Both times use bias 18000. From 15 January to 15 July 2012 is 31+29+31+30+31+30 = 182 days, so
// any daylight hour added in summer would break the equality.
TEST(PackTimeWithBias, SummerAndWinterCountAlikeAsStandardTime) {
  // No daylight adjustment: the gap is exactly the days between.
  const PackedTime winter = pack_time_with_bias(2012, 1, 15, 12, 0, 0, 18000);
  const PackedTime summer = pack_time_with_bias(2012, 7, 15, 12, 0, 0, 18000);
  EXPECT_EQ(summer - winter, 182 * 86400);
}

// A state holding a bias uses it as given, and an invalid date is still -1 under it. An empty
// state gets its bias on the first call, and the result must equal packing with that bias.
TEST(PackTime, UsesTheRunsBiasOnceFixed) {
  TimeZoneState fixed{3600};
  EXPECT_EQ(pack_time(fixed, 2012, 8, 15, 9, 30, 0), pack_time_with_bias(2012, 8, 15, 9, 30, 0, 3600));
  EXPECT_EQ(pack_time(fixed, 0, 0, 0, 0, 0, 0), -1);
  TimeZoneState fresh;
  const PackedTime packed = pack_time(fresh, 2012, 8, 15, 9, 30, 0);
  ASSERT_TRUE(fresh.bias.has_value()) << "the first packing fixes the bias";
  EXPECT_EQ(packed, pack_time_with_bias(2012, 8, 15, 9, 30, 0, *fresh.bias));
}

struct TzCase {
  std::string_view tz;
  std::int32_t bias;
};

class ParseTzBias : public ::testing::TestWithParam<TzCase> {};

// Each TZ string must give the bias in the table; strings with no number, such as "UTC", "", "AB"
// or a zone name, give 0.
TEST_P(ParseTzBias, ReadsTheStandardOffset) {
  EXPECT_EQ(parse_tz_bias(GetParam().tz), GetParam().bias) << GetParam().tz;
}

// The sign before the hours applies to the whole offset: "IST-5:30" is -(5*3600 + 30*60) = -19800.
// A sign on the minutes counts on its own: "ABC5:-30" is 5*3600 - 30*60 = 16200. "ABC5:30:15" adds
// seconds: 18000 + 1800 + 15 = 19815.
INSTANTIATE_TEST_SUITE_P(
    Values, ParseTzBias,
    ::testing::Values(TzCase{"PST8PDT", 28800}, TzCase{"CST-8", -28800}, TzCase{"IST-5:30", -19800},
                      TzCase{"NPT-5:45", -20700}, TzCase{"ABC5:30:15", 19815}, TzCase{"ABC-1:2:3XYZ", -3723},
                      TzCase{"EST+5", 18000}, TzCase{"EST+5EDT", 18000}, TzCase{"ABC 5", 18000},
                      TzCase{"ABC-5:", -18000}, TzCase{"ABC5:-30", 16200}, TzCase{"UTC", 0}, TzCase{"GMT0", 0},
                      TzCase{"JST-9", -32400}, TzCase{"AB", 0}, TzCase{"", 0}, TzCase{"Asia/Shanghai", 0},
                      // Beyond 72 hours either way the bias is held at 72 hours.
                      TzCase{"ABC999", 259200}, TzCase{"ABC-99999999999999999999", -259200}));

// These cases treat a leading colon or a slash as naming a zone, and an offset spelling or an
// empty value as not naming one.
TEST(NamesTimeZone, TellsZoneNamesFromOffsets) {
  EXPECT_TRUE(names_time_zone("Asia/Shanghai"));
  EXPECT_TRUE(names_time_zone(":Europe/Berlin"));
  EXPECT_TRUE(names_time_zone(":UTC"));
  EXPECT_TRUE(names_time_zone("/usr/share/zoneinfo/Asia/Tokyo"));
  EXPECT_FALSE(names_time_zone("CST-8"));
  EXPECT_FALSE(names_time_zone("PST8PDT"));
  EXPECT_FALSE(names_time_zone(""));
}

// Entries are "NAME=value" strings matched on the name without regard to case. An entry with no
// '=' never matches, and neither does one whose name part is empty. "Tz=" matches and yields an
// empty value rather than no value. With both "tz" and "TZ" present, the value of "TZ" is
// expected, not that of the first entry.
TEST(FindEnvironmentValue, MatchesTheNameWithoutRegardToCase) {
  using Entries = std::array<const char*, 4>;
  const Entries lower = {"PATH=/bin", "TZX=1", "tz=CST-8", "HOME=/root"};
  EXPECT_EQ(find_environment_value(lower, "TZ"), std::optional<std::string_view>("CST-8"));

  const Entries empty = {"=C:=C:\\", "Tz=", "TZ", "X=1"};
  EXPECT_EQ(find_environment_value(empty, "TZ"), std::optional<std::string_view>(""));

  const Entries both = {"tz=lower", "TZ=upper", "a=b", "c=d"};
  EXPECT_EQ(find_environment_value(both, "TZ"), std::optional<std::string_view>("upper"));

  const Entries none = {"TZX=1", "TZ", "XTZ=2", "=TZ=3"};
  EXPECT_EQ(find_environment_value(none, "TZ"), std::nullopt);
}

// Offset spellings give the same biases as `parse_tz_bias` gives for them.
TEST(TzValueBias, ParsesOffsetSpellings) {
  EXPECT_EQ(tz_value_bias("CST-8"), -28800);
  EXPECT_EQ(tz_value_bias("PST8PDT"), 28800);
  EXPECT_EQ(tz_value_bias("IST-5:30"), -19800);
}

#ifndef _WIN32

// The zone tests skip unless the zone files they need are installed at this path.
bool zone_installed(const char* zone) {
  return std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / zone);
}

// Puts TZ back as it was when the test began.
class SavedTz {
 public:
  SavedTz() {
    if (const char* value = std::getenv("TZ")) saved_ = value;
  }
  // Restores the TZ value saved at construction, or unsets TZ if there was none. It then calls
  // tzset so the C library rereads TZ before later tests.
  ~SavedTz() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  const std::optional<std::string>& value() const { return saved_; }

 private:
  std::optional<std::string> saved_;
};

// New York must give 18000, its standard offset, in summer runs as well. The last check requires
// `tz_value_bias` to leave the process's TZ as it found it.
TEST(TzValueBias, TakesZoneNamesFromTheZoneDatabase) {
  if (!zone_installed("Asia/Shanghai") || !zone_installed("America/New_York")) GTEST_SKIP() << "no tzdata";
  const SavedTz saved;
  EXPECT_EQ(tz_value_bias("Asia/Shanghai"), -28800);
  EXPECT_EQ(tz_value_bias(":Asia/Shanghai"), -28800);
  // Standard time, whatever the season of the run.
  EXPECT_EQ(tz_value_bias("America/New_York"), 18000);
  EXPECT_EQ(tz_value_bias("Asia/Kolkata"), -19800);
  // The process's own TZ is left as it was.
  const char* after = std::getenv("TZ");
  EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, saved.value());
}

// `system_standard_bias` must follow TZ as changed by setenv within one run; Sydney, ten hours
// east, gives -36000.
TEST(SystemStandardBias, IsTheStandardOffsetOfTheLocalZone) {
  if (!zone_installed("America/New_York") || !zone_installed("Australia/Sydney")) GTEST_SKIP() << "no tzdata";
  const SavedTz saved;
  setenv("TZ", "America/New_York", 1);
  EXPECT_EQ(system_standard_bias(), 18000);
  setenv("TZ", "Australia/Sydney", 1);
  EXPECT_EQ(system_standard_bias(), -36000);
  setenv("TZ", "PST8PDT", 1);
  EXPECT_EQ(system_standard_bias(), 28800);
}

#endif

#ifdef _WIN32
void set_variable(const char* name, const char* value) { ::SetEnvironmentVariableA(name, value); }
void unset_variable(const char* name) { ::SetEnvironmentVariableA(name, nullptr); }
// A length of 0 means the variable is unset only when the last error says it was not found;
// otherwise it is set and empty, and "" is returned.
std::optional<std::string> variable(const char* name) {
  char value[256] = {};
  const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
  if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  return std::string(value, length);
}
#else
void set_variable(const char* name, const char* value) { setenv(name, value, 1); }
void unset_variable(const char* name) { unsetenv(name); }
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}
#endif

// All four spellings are saved and unset first, so the only variable present is the one each step
// sets; they are restored at the end. On Windows the four spellings name one variable, since its
// names ignore case.
TEST(EnvironmentValue, FindsTheVariableWhateverTheCaseOfItsName) {
  const std::array<const char*, 4> spellings = {"TZ", "tz", "Tz", "tZ"};
  std::array<std::optional<std::string>, 4> saved;
  for (std::size_t i = 0; i < spellings.size(); ++i) saved[i] = variable(spellings[i]);
  for (const char* spelling : spellings) unset_variable(spelling);

  set_variable("tZ", "CST-8");
  EXPECT_EQ(environment_value("TZ"), std::optional<std::string>("CST-8"));
  unset_variable("tZ");
  // A variable set to an empty value is present: the result is "", not nullopt.
  set_variable("TZ", "");
  EXPECT_EQ(environment_value("TZ"), std::optional<std::string>(""));
  unset_variable("TZ");
  EXPECT_EQ(environment_value("TZ"), std::nullopt);

  for (std::size_t i = 0; i < spellings.size(); ++i) {
    if (saved[i]) set_variable(spellings[i], saved[i]->c_str());
  }
}

}  // namespace
