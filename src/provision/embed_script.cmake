# Turns a script into a C++ source file defining `std::string_view <FUNCTION>()` in namespace
# tollivan, which returns the script's bytes exactly as they are on disk.
#
#   cmake -DINPUT=<script> -DOUTPUT=<file.cpp> -DHEADER=<header to include>
#         -DFUNCTION=<name> [-DKIND=powershell] -P embed_script.cmake
#
# The bytes are written as a hex array rather than a raw string literal, so that no text in
# the script can end the literal early.

foreach(var INPUT OUTPUT HEADER FUNCTION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_script.cmake needs -D${var}=...")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
if(KIND STREQUAL "powershell")
  # Windows PowerShell 5.1 reads a script without a byte-order mark in the system's code page.
  if(NOT hex MATCHES "^efbbbf")
    message(FATAL_ERROR "${INPUT} does not begin with UTF-8's byte-order mark")
  endif()
else()
  # The script is run through its #! line on the machine: a byte-order mark in front of it, or
  # carriage returns after each line, would make bash fail on the first line.
  if(hex MATCHES "^efbbbf")
    message(FATAL_ERROR "${INPUT} begins with a byte-order mark")
  endif()
  if(NOT hex MATCHES "^2321")
    message(FATAL_ERROR "${INPUT} does not begin with #!")
  endif()
endif()
file(READ "${INPUT}" text)
string(FIND "${text}" "\r" carriageReturn)
if(NOT carriageReturn EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains a carriage return")
endif()

string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
# Sixteen bytes a line (CMake's expressions have no {n} repetition).
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)

file(WRITE "${OUTPUT}" "// Generated from ${name} by embed_script.cmake when the program is built.
#include \"${HEADER}\"

namespace tollivan {

namespace {

constexpr unsigned char kBytes[] = {
${bytes}
};

}  // namespace

std::string_view ${FUNCTION}() {
  return {reinterpret_cast<const char*>(kBytes), sizeof kBytes};
}

}  // namespace tollivan
")
