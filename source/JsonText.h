// Text for the JSON files the driver writes (the run report, the trace).
#pragma once

#include <string>

// A JSON string: ANSI text as UTF-8 between double quotes, with the
// characters JSON reserves escaped.
std::string JsonString(const std::string& Ansi);
