#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace rimglow {

// An error that ends the handler in which it arose and reaches the user through the
// application's error report. Its text is exactly what the user reads (before the
// period rule of reportText is applied), so it is worded for the user.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The text the error report shows for an error message: a "." is appended when the last
// character sorts after "." (a letter or a digit), not when it is "." or an apostrophe.
std::string reportText(std::string_view message);

}  // namespace rimglow
