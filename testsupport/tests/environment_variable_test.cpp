// zelvo_test::EnvironmentVariable: the variable holds the value while the
// object lives, and what it was before (a value, or nothing) afterwards.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "zelvo_test/temp_folder.h"

namespace {

std::optional<std::string> Get(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

TEST(EnvironmentVariable, HoldsTheValueWhileItLivesThenWhatWasBefore) {
  constexpr char kName[] = "ZELVO_TEST_ENVIRONMENT_VARIABLE";
  for (const std::optional<std::string>& before : {std::optional<std::string>(), std::optional<std::string>(""),
                                                  std::optional<std::string>("old")}) {
    if (before)
      setenv(kName, before->c_str(), 1);
    else
      unsetenv(kName);
    {
      zelvo_test::EnvironmentVariable outer(kName, "outer");
      EXPECT_EQ(Get(kName), "outer");
      {
        zelvo_test::EnvironmentVariable inner(kName, "inner");
        EXPECT_EQ(Get(kName), "inner");
      }
      EXPECT_EQ(Get(kName), "outer");
    }
    EXPECT_EQ(Get(kName), before) << before.value_or("(unset)");
  }
  unsetenv(kName);
}

}  // namespace
