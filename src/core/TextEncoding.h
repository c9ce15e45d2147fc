#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/AnsiCodePage.h"

namespace tarnwick::settings {

// How a settings file's bytes hold its text. The line rules work on the text alone; the file
// is written back in the encoding it was read in.
enum class TextEncoding {
    Utf8,               // no byte-order mark: the bytes are the text (any bytes, without an
                        // ANSI code page)
    Utf8WithMark,       // EF BB BF
    Utf16LittleEndian,  // FF FE
    Utf16BigEndian,     // FE FF
    Ansi,               // no mark, in the system's ANSI code page (Windows)
};

// Every function below takes the system's ANSI code page, or nothing where it has none.
using platform::AnsiCodePage;

// How the program writes a file that it creates, and the lines it adds to a file that has no
// line end yet. Where the system has an ANSI code page (Windows): UTF-16LE with a mark, the one
// Unicode form its profile functions read and write, and CR LF, as they write it. Elsewhere:
// UTF-8 without a mark and LF, as Linux tools write them.
struct NewFileForm {
    TextEncoding encoding;
    std::string_view lineEnd;
};
NewFileForm newFileForm(const AnsiCodePage* ansi);

// A file's text in UTF-8, with what it takes to give back the same bytes.
struct DecodedText {
    TextEncoding encoding = TextEncoding::Utf8;
    // A UTF-16 unit that is half of no pair is kept as its three-byte form (as WTF-8 does), so
    // that it is written back unchanged.
    std::string text;
    // An odd last byte of a UTF-16 file, which is no unit; written back after the text.
    std::string trailingByte;
};

// A byte-order mark counts only at the very start of the file; the text of a file with a UTF-8
// mark is its bytes as they are, so that a save keeps them. Without a mark, with an ANSI code
// page, the system's profile functions read the file as ANSI; a file that Notepad saved is UTF-8
// without one, though. So: bytes that are valid UTF-8 and not all ASCII are UTF-8, unless the
// code page has two-byte characters and one of the UTF-8 characters is below U+0800 (whose two
// bytes are far more likely one character of the code page, as "录" is C2 BC in GBK); anything
// else is ANSI (text in ASCII alone reads the same either way).
DecodedText decodeText(std::string_view bytes, const AnsiCodePage* ansi = nullptr);

// The bytes of `decoded` in its encoding, such that decodeText gives back its text. An ANSI text
// that has a character outside the code page, or whose bytes would read back as UTF-8, is
// written as UTF-16LE with a mark instead; a UTF-8 text that would read back as ANSI gets a
// UTF-8 mark. Without an ANSI code page, decodeText(bytes) gives back `bytes` exactly. Nothing
// when the text holds what the encoding cannot (bytes that are no UTF-8, in a UTF-16 file, or in
// a UTF-8 file without a mark where the system has a code page).
std::optional<std::string> encodeText(const DecodedText& decoded,
                                      const AnsiCodePage* ansi = nullptr);

// A value of a decoded text as the system's profile functions give it: from a file with a UTF-8
// mark, each sequence of bytes that is no UTF-8 reads as one U+FFFD (the longest start of a
// character counting as one sequence, as Unicode recommends). Any other value as it is.
std::string readableValue(std::string_view value, TextEncoding encoding);

}  // namespace tarnwick::settings
