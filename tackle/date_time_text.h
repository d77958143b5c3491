#pragma once
// The local date and time as the setup log and the MIF file write them: "MM/DD/YY HH:MM:SS".
#include <string>

std::string LocalDateTimeText();
