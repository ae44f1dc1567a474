// Where a worker writes a file's outputs until the file's turn: a folder of
// its own beside the object, holding the object (and under -B the assembler
// source and its object) under their real names, so that the assembler and
// whatever it prints see the names of the one-process run. At the turn the
// coordinator moves them into place; on a stop it deletes them.
#pragma once

#include <string>

// The folder for the hand-out Serial of the object ObjName in this run:
// "<folder of ObjName>\<name without extension>.~<process id>-<Serial>".
std::string WorkerFolderName(const std::string& ObjName, int Serial);

// Name of an output the library asked for, as it goes into Folder: its
// name part there.
std::string InWorkerFolder(const std::string& Folder, const std::string& Name);

// Moves every file of Folder into Into (a folder with its trailing backslash,
// or empty for the current one), replacing files of the same name, then
// removes Folder. False,
// with the target that could not be replaced in Failed, when a move fails;
// the files not moved stay in Folder.
bool CommitWorkerFolder(const std::string& Folder, const std::string& Into, std::string& Failed);

// Deletes Folder with every file in it; nothing when it does not exist.
void RemoveWorkerFolder(const std::string& Folder);
