#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::settings {

// How a settings file's bytes hold its text. The line rules work on the text alone; the file
// is written back in the encoding it was read in.
enum class TextEncoding {
    Utf8,               // no byte-order mark: the bytes are the text, whatever they are
    Utf8WithMark,       // EF BB BF
    Utf16LittleEndian,  // FF FE
    Utf16BigEndian,     // FE FF
};

// The encoding of a file that the program creates: UTF-8 without a mark, as Linux tools read it.
constexpr TextEncoding kNewFileEncoding = TextEncoding::Utf8;

// A file's text in UTF-8, with what it takes to give back the same bytes.
struct DecodedText {
    TextEncoding encoding = TextEncoding::Utf8;
    // A UTF-16 unit that is half of no pair is kept as its three-byte form (as WTF-8 does), so
    // that it is written back unchanged.
    std::string text;
    // An odd last byte of a UTF-16 file, which is no unit; written back after the text.
    std::string trailingByte;
};

// A byte-order mark counts only at the very start of the file.
DecodedText decodeText(std::string_view bytes);

// The bytes of `decoded` in its encoding: decodeText(bytes) gives back `bytes` exactly. Nothing
// when the text holds what the encoding cannot (bytes that are no UTF-8, in a UTF-16 file).
std::optional<std::string> encodeText(const DecodedText& decoded);

}  // namespace tarnwick::settings
