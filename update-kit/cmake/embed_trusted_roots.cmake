# Turns a PEM bundle of root certificates into a C++ source that holds it as
# one string, so the updater authenticates its servers with roots fixed at
# build time rather than with whatever the machine's store holds.
#
#   cmake -DBUNDLE=<pem file> -DOUTPUT=<cpp file> -P embed_trusted_roots.cmake
#
# Only the certificate blocks are kept; every kept line must be a PEM marker
# or base64, so nothing in the bundle can reach the source as code.

if(NOT BUNDLE OR NOT OUTPUT)
  message(FATAL_ERROR "embed_trusted_roots: BUNDLE and OUTPUT are required")
endif()

file(STRINGS "${BUNDLE}" lines)
set(body "")
set(inside FALSE)
set(certificates 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "-----BEGIN CERTIFICATE-----")
    if(inside)
      message(FATAL_ERROR "embed_trusted_roots: unterminated certificate in ${BUNDLE}")
    endif()
    set(inside TRUE)
  elseif(NOT inside)
    continue()
  elseif(line STREQUAL "-----END CERTIFICATE-----")
    set(inside FALSE)
    math(EXPR certificates "${certificates} + 1")
  elseif(NOT line MATCHES "^[A-Za-z0-9+/=]+$")
    message(FATAL_ERROR "embed_trusted_roots: a certificate line of ${BUNDLE} is not base64")
  endif()
  string(APPEND body "    \"${line}\\n\"\n")
endforeach()
if(inside)
  message(FATAL_ERROR "embed_trusted_roots: unterminated certificate in ${BUNDLE}")
endif()
if(certificates EQUAL 0)
  message(FATAL_ERROR "embed_trusted_roots: ${BUNDLE} holds no certificate")
endif()

file(WRITE "${OUTPUT}.new"
"// Generated at build time from ${BUNDLE} (${certificates} root certificates).
#include \"release/trusted_roots.hpp\"

namespace update_kit {
namespace {

constexpr char roots[] =
${body}    \"\";

} // namespace

std::string_view compiled_in_roots() noexcept {
    return {roots, sizeof roots - 1};
}

std::size_t compiled_in_root_count() noexcept {
    return ${certificates};
}

} // namespace update_kit
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
