# Embeds a file in the program, run by the build:
#   cmake -DINPUT=FILE -DOUTPUT=SOURCE.cpp -DHEADER=HEADER -DNAMESPACE=NS -DFUNCTION=NAME
#         -P embed_bytes.cmake
# writes a C++ source defining `std::span<const std::uint8_t> NS::NAME()`
# (declared in HEADER) over the file's bytes.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "embed_bytes: ${INPUT} is empty or cannot be read")
endif()
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Twenty bytes to a line keeps the source readable in a diff.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){20})" "\\1\n    " bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.new"
"// Written by the build from ${name}; edit that file.
#include \"${HEADER}\"

#include <array>

namespace ${NAMESPACE} {
namespace {

constexpr std::array<std::uint8_t, ${size}> bytes{
    ${bytes}
};

} // namespace

std::span<const std::uint8_t> ${FUNCTION}() noexcept {
    return bytes;
}

} // namespace ${NAMESPACE}
")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
