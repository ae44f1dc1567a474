// The program's own C++ exceptions with the run time linked in.
#pragma once

// The start-up code hands the program's unwind tables to libgcc_s_dw2-1.dll
// when a DLL loaded it first (a module of the compiler library built with
// the shared run time does), and the unwinder linked into the program, which
// every throw of the program uses, then knows none of them: the first
// exception would end the process. This registers them with that unwinder
// too. Nothing happens when the DLL is not loaded or the program imports it.
void RegisterOwnUnwindTables();
