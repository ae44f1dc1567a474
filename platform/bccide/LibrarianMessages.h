// How the library reports what its librarian says: as messages through the
// caller's message callback, without a file, in the back end's text encoding.
#pragma once

#include "CompilerHost.h"
#include "Librarian.h"
#include "TextEncoding.h"

namespace stage {

// The identifier the text of a librarian message begins with.
struct LibrarianMessageId {
    MessageKind Kind;
    int32_t Number;
    const char* Id;
};

const LibrarianMessageId& LibrarianMessageIdOf(LibrarianSeverity Severity);

void ReportLibrarianMessage(CompilerHost& Host, const LibrarianMessage& Message,
                            TextEncoding Encoding);

// The encoding of this build of the library: that of the back end it imports.
TextEncoding LibraryTextEncoding();

} // namespace stage
