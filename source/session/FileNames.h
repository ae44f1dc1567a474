// File-name parts and comparisons the session and the front end share.
// Delimiters are "\" and, for the drive, ":".
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

// Up to and including the last delimiter; empty when there is none.
std::string ExtractFilePath(const std::string& FileName);
// The path without its trailing backslash, except at a drive root ("C:\").
std::string ExtractFileDir(const std::string& FileName);
// The part after the last delimiter.
std::string ExtractFileName(const std::string& FileName);
// Ext (with its dot) replaces the last extension of the name part, or is
// appended when it has none; an empty Ext removes the extension.
std::string ChangeFileExt(const std::string& FileName, const std::string& Ext);
std::string IncludeTrailingBackslash(const std::string& Path);
std::string ExcludeTrailingBackslashes(const std::string& Path);

// DestName relative to the folder BaseDir (which ends in a backslash), such
// as sub\x.cpp or ..\inc\x.h; unchanged when the two lie on different drives
// or DestName is relative.
std::string RelativePath(const std::string& BaseDir, const std::string& DestName);

// An existing file, not a folder.
bool IsExistingFile(const std::string& FileName);

// Comparisons and case by the user's locale, as file names are compared.
bool SameTextAnsi(const std::string& A, const std::string& B);
std::string LowerCaseAnsi(const std::string& Text);

// The name of a lock shared by the processes that work on one file: the same
// for every spelling of its full path in another letter case, and free of
// the backslashes an object name may not hold.
std::string FileLockName(const std::string& FullPath);

// A set of names that answers as a search with SameTextAnsi over every name
// added would, without comparing a new name with each of them: two names of
// printable ASCII alone are equal for the locale exactly when they are equal
// with their letters folded, so they are found by that folded form. A name
// with any other byte, which the locale may deem equal to another spelling
// (a soft hyphen ignored, "ß" against "ss"), is found by its sort key for the
// locale's case-blind comparison, which two names share exactly when that
// comparison finds them equal; once such a name is in play, every name has
// its sort key kept too.
class TSameTextNames {
public:
    bool Contains(const std::string& Name) const;
    void Add(const std::string& Name);

private:
    // Gives every folded name its sort key, the first time one is needed.
    void KeepSortKeys() const;

    // Printable ASCII names, letters folded to lower case.
    std::unordered_set<std::string> FFolded;
    // The sort keys of all names added, while FKeysKept.
    mutable std::unordered_set<std::string> FSortKeys;
    mutable bool FKeysKept = false;
};

// Bytes of code 32 or less removed at both ends.
std::string TrimControl(const std::string& Text);
// The enclosing double quotes removed when the text is longer than one byte
// and both begins and ends with one.
std::string Unquote(const std::string& Text);
