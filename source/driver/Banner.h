// The line naming the program and its version: the banner of a run and the
// help screen's last own line.
#pragma once

#include "FerruleVersion.h"

inline constexpr char Banner[] = "Ferrule C++ compiler driver " FERRULE_VERSION " for Win32";
