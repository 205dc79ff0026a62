#pragma once
// Names the cases of a table-driven test after the `name` of their rows, so that a failing case reads as
// Suite/Test/itsName:
//   INSTANTIATE_TEST_SUITE_P(Rows, Suite, ::testing::Values(Row{"firstCase", ...}, ...), halvane::testing::rowName);

#include <gtest/gtest.h>

#include <string>

namespace halvane::testing {

struct RowName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return std::string(info.param.name);
    }
};
inline constexpr RowName rowName{};

}  // namespace halvane::testing
