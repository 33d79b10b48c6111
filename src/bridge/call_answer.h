#pragma once

#include <string>
#include <string_view>

#include "bridge/operation_table.h"

namespace tollivan::bridge {

// How deep a call's JSON may nest. The page's richest argument is a record holding lists;
// anything deeper is not a call, and copying or writing such a value recurses once a level.
inline constexpr int kMaxCallDepth = 64;

// Answers one call as it arrives on any transport: the call object's text in, the answer
// object's text out. Text that is not JSON, or nests deeper than kMaxCallDepth, is answered
// with an error and an id of null.
std::string answerCallText(const OperationTable& operations, std::string_view text);

}  // namespace tollivan::bridge
