// Built once per library, with the encoding of the back end it imports.
#include "LibrarianMessages.h"

#ifndef STAGE_BACKEND_ENCODING
#error STAGE_BACKEND_ENCODING must name the message text encoding (Utf8 or Ansi)
#endif

namespace stage {

TextEncoding LibraryTextEncoding() {
    return TextEncoding::STAGE_BACKEND_ENCODING;
}

} // namespace stage
