/*
 * Carries out one librarian command: parse it, load the modules of an existing library, add or
 * replace modules from the object files, then write the new library. The steps share the module
 * list in LibrarianRun and stop at the first failure, which goes to the sink as an error;
 * duplicate public symbols only cause warnings. The library on disk is not touched until its
 * replacement has been written in full to a temporary file.
 */
#include "Librarian.h"

#include "FileNames.h"
#include "LibraryFormat.h"
#include "WholeFiles.h"

#include <windows.h>

#include <algorithm>

namespace stage {
namespace {

using util::ReadWholeFile;
using util::WithExtension;
using util::WriteWholeFile;

bool IsExistingFile(const std::string& Name) {
    const DWORD attributes = GetFileAttributesA(Name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Reads the thread's last error code, so it must be called before another system call can
// overwrite it.
std::string LastError() {
    return " (error " + std::to_string(GetLastError()) + ")";
}

class LibrarianRun {
public:
    explicit LibrarianRun(const LibrarianSink& Sink) : FSink(Sink) {}

    bool Run(const std::string& Command) {
        LibrarianCommand command;
        std::string error;
        if (!ParseLibrarianCommand(Command, command, error))
            return Fail("Invalid librarian command: " + error);
        FLibrary = command.Library;
        // The order matters: objects can only replace modules that are already loaded. all_of
        // stops at the first object that fails and is true for an empty list, so a command without
        // objects still rewrites the library.
        return ReadExistingLibrary() &&
               std::all_of(command.Objects.begin(), command.Objects.end(),
                           [this](const std::string& object) { return AddObject(object); }) &&
               WriteLibrary();
    }

private:
    // The result is always false, so callers can report and leave in one return statement.
    bool Fail(const std::string& Text) {
        if (FSink)
            FSink({LibrarianSeverity::Error, Text});
        return false;
    }

    void Warn(const std::string& Text) {
        if (FSink)
            FSink({LibrarianSeverity::Warning, Text});
    }

    bool ReadExistingLibrary() {
        // A missing library is no error: the module list stays empty and a new library is created.
        if (!IsExistingFile(FLibrary))
            return true;
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(FLibrary, bytes))
            return Fail("Unable to read library file " + FLibrary + LastError());
        std::string reason;
        auto modules = lib::ReadLibraryModules(bytes, reason);
        if (!modules)
            return Fail("Library file " + FLibrary + " " + reason);
        FModules = std::move(*modules);
        FFromOldLibrary.assign(FModules.size(), true);
        return true;
    }

    bool AddObject(const std::string& Object) {
        std::vector<uint8_t> bytes;
        if (!IsExistingFile(Object) || !ReadWholeFile(Object, bytes))
            return Fail("Unable to open object file " + Object);
        std::string reason;
        auto module = lib::ScanObjectModule(bytes.data(), bytes.size(), reason);
        if (!module)
            return Fail(Object + " is not a valid OMF object file: it " + reason);
        // An object updates the module of the same name that the library had.
        for (size_t index = 0; index < FModules.size(); ++index) {
            // Only modules from the old library are replaced, ignoring case in the name. If a
            // command brings two objects named "A" and the library has one, the first replaces it
            // and clears the flag, and the second is appended as a further module.
            if (FFromOldLibrary[index] &&
                _stricmp(FModules[index].Name.c_str(), module->Name.c_str()) == 0) {
                FModules[index] = std::move(*module);
                FFromOldLibrary[index] = false;
                return true;
            }
        }
        FModules.push_back(std::move(*module));
        FFromOldLibrary.push_back(false);
        return true;
    }

    bool WriteLibrary() {
        std::vector<lib::DuplicatePublic> duplicates;
        const auto image = lib::BuildLibraryImage(FModules, duplicates);
        if (!image)
            return Fail("Too many modules or public names for library file " + FLibrary);
        for (const auto& duplicate : duplicates)
            Warn("Public symbol " + duplicate.Name + " in module " + duplicate.Module +
                 " is already defined in module " + duplicate.FirstModule +
                 "; the library keeps the first one");

        // Written aside and put in place at the end, so that a failure never
        // leaves a half-written library.
        const std::string temporary = WithExtension(FLibrary, ".$$$");
        if (!WriteWholeFile(temporary, *image)) {
            // The error text is taken before DeleteFileA, which could change the last error code.
            // The failure paths below do the same.
            const std::string error = LastError();
            DeleteFileA(temporary.c_str());
            return Fail("Unable to write library file " + FLibrary + error);
        }
        const std::string backup = WithExtension(FLibrary, ".BAK");
        const bool hadLibrary = IsExistingFile(FLibrary);
        if (hadLibrary) {
            // MoveFileA doesn't overwrite an existing file, so the previous backup has to go
            // first. A failure to delete it shows up as a failed move.
            DeleteFileA(backup.c_str());
            if (!MoveFileA(FLibrary.c_str(), backup.c_str())) {
                const std::string error = LastError();
                DeleteFileA(temporary.c_str());
                return Fail("Unable to keep library file " + FLibrary + " as " + backup + error);
            }
        }
        if (!MoveFileA(temporary.c_str(), FLibrary.c_str())) {
            const std::string error = LastError();
            // The old library has already been renamed at this point, so it is moved back under
            // its own name; without an old library there is nothing to restore.
            if (hadLibrary)
                MoveFileA(backup.c_str(), FLibrary.c_str());
            DeleteFileA(temporary.c_str());
            return Fail("Unable to create library file " + FLibrary + error);
        }
        return true;
    }

    // Held by reference, so the sink must outlive the run; RunLibrarian uses the object only
    // within one expression.
    const LibrarianSink& FSink;
    std::string FLibrary;
    std::vector<lib::ObjectModuleImage> FModules;
    // Runs parallel to FModules, so both must grow together.
    std::vector<bool> FFromOldLibrary; // per module: came from the existing library
};

} // namespace

// Success is 0 and failure 1, the reverse of Run's bool.
int RunLibrarian(const std::string& Command, const LibrarianSink& Sink) {
    return LibrarianRun(Sink).Run(Command) ? 0 : 1;
}

} // namespace stage
