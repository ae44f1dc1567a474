// Where a worker writes a file's outputs until the file's turn: a folder of
// its own beside the object, holding the object (and under -B the assembler
// source and its object) under their real names, so that the assembler and
// whatever it prints see the names of the one-process run. At the turn the
// coordinator moves them into place; on a stop it deletes them.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// The folder for the hand-out Serial of the object ObjName in this run:
// "<folder of ObjName>\<name without extension>.~<process id>-<Serial>".
std::string WorkerFolderName(const std::string& ObjName, int Serial);

// Name of an output the library asked for, as it goes into Folder: its
// name part there.
std::string InWorkerFolder(const std::string& Folder, const std::string& Name);

// The outputs of the object ObjName that are in Folder (the object, the
// assembler source), their name parts one a line: what the worker reports it
// left there, so that the coordinator need not list the folder at the turn.
std::string LeftInWorkerFolder(const std::string& Folder, const std::string& ObjName);

// Moves the files Names (LeftInWorkerFolder) of Folder into Into (a folder with
// its trailing backslash, or empty for the current one), replacing files of
// the same name. False, with the target that could not be replaced in
// Failed and the move's error as the last error, when a move fails; the
// files not moved stay in Folder.
bool CommitWorkerFiles(const std::string& Folder, const std::string& Names, const std::string& Into,
                       std::string& Failed);

// Before the turn of the file whose object is ObjName: moves its object out
// of Folder into place when that is all the compile left (Names) and no file
// of that name is there yet, so that the turn has nothing to move and a stop
// before the turn only deletes it; false, everything as it was, otherwise.
bool CommitAhead(const std::string& Folder, const std::string& Names, const std::string& ObjName);

// Deletes Folder with every file in it; nothing when it does not exist or
// Folder is empty.
void RemoveWorkerFolder(const std::string& Folder);

// Removes the emptied folders of committed files on a thread of its own (an
// empty one in one request, anything else in it deleted first), off
// the coordinator's path from one file's turn to the next; all are gone when
// it is destroyed.
class TFolderRemover {
public:
    TFolderRemover();
    ~TFolderRemover();
    TFolderRemover(const TFolderRemover&) = delete;
    TFolderRemover& operator=(const TFolderRemover&) = delete;

    void Add(std::string Folder);
    // Returns once every folder added is gone; no more may be added then.
    void Finish();

private:
    void Run();

    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::string> FFolders;
    bool FEnd = false;
    std::thread FThread;
};
