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

// A byte-order mark counts only at the very start of the file. Without one, with an ANSI code
// page: bytes that are valid UTF-8 and not all ASCII are UTF-8, anything else is ANSI (text in
// ASCII alone reads the same either way, and the profile functions take it for ANSI).
DecodedText decodeText(std::string_view bytes, const AnsiCodePage* ansi = nullptr);

// The bytes of `decoded` in its encoding, such that decodeText gives back its text. An ANSI text
// that has a character outside the code page, or whose bytes would read back as UTF-8, is
// written as UTF-16LE with a mark instead. Without an ANSI code page, decodeText(bytes) gives
// back `bytes` exactly. Nothing when the text holds what the encoding cannot (bytes that are no
// UTF-8, in a UTF-16 file, or in a UTF-8 file where the system would read them as ANSI).
std::optional<std::string> encodeText(const DecodedText& decoded,
                                      const AnsiCodePage* ansi = nullptr);

}  // namespace tarnwick::settings
