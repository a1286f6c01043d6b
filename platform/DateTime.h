// Date and time of log lines, in the system's short date and long time formats (LC_TIME).
#pragma once

#include <string>

namespace platform {

std::string ShortDateString(); // current date, nl_langinfo(D_FMT)
std::string LongTimeString();  // current time, nl_langinfo(T_FMT)

} // namespace platform
