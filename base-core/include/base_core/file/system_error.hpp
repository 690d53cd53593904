// The operating system's description of an error, as failure sentences carry it.
#pragma once

#include <string>

namespace base_core {

// The system's error text: the description of `error_number` followed by
// " (os error ", the number and ")", for example
// "No such file or directory (os error 2)".
[[nodiscard]] std::string system_error_text(int error_number);

} // namespace base_core
