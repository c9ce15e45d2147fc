// How a settings file's bytes are read and written where the system has an ANSI code page: with
// Latin-1 standing in for a code page of one-byte characters (every byte is a character, and
// anything above U+00FF does not fit), and the C library's GBK for the Chinese code page 936.
#include <optional>
#include <random>
#include <string>

#include <iconv.h>

#include <QTest>

#include "core/TextEncoding.h"

using namespace tarnwick::settings;

namespace {

// One byte maps to one character here: byte 0xNN is U+00NN. It gives the tests a code page that
// can decode any byte string but can encode few characters, which is what pushes writes into their
// fallback.
class Latin1CodePage final : public AnsiCodePage {
public:
    std::string toUtf8(std::string_view bytes) const override {
        std::string text;
        for (const char byte : bytes) {
            const auto c = static_cast<unsigned char>(byte);
            if (c < 0x80) {
                text += byte;
            } else {
                // Bytes from 0x80 up need two bytes of UTF-8, the first with the top two bits and
                // the second with the low six. For 0xE9, c >> 6 is 3 and gives C3, and the low
                // bits 0x29 give A9.
                text += static_cast<char>(0xC0 | (c >> 6));
                text += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return text;
    }
    // Nothing is converted in part: the first character that does not fit makes the whole answer
    // nullopt, and empty text gives an empty string.
    std::optional<std::string> fromUtf8(std::string_view text) const override {
        std::string bytes;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x80) {
                bytes += text[i];
                continue;
            }
            // The lead bytes C2 and C3 cover U+0080 to U+00FF. Any other lead byte stands for a
            // character outside Latin-1, and a lead byte at the very end has no second byte to
            // read.
            if ((c != 0xC2 && c != 0xC3) || i + 1 == text.size()) return std::nullopt;
            // Undoes the split made in toUtf8: C3 A9 gives 3 << 6 = 0xC0, joined with 0x29, which
            // is 0xE9. The ++i also steps over the second byte, so the loop does not see it as a
            // character.
            bytes += static_cast<char>((c & 0x03) << 6 | (text[++i] & 0x3F));
        }
        return bytes;
    }
    bool hasTwoByteCharacters() const override { return false; }
};

// GBK through iconv. What it cannot convert reads as U+FFFD, one byte at a time, where Windows
// gives its own stand-ins: no row depends on them.
class GbkCodePage_iconv final : public AnsiCodePage {
public:
    std::string toUtf8(std::string_view bytes) const override {
        std::string text;
        // Ends because a round either uses up the input or drops one byte. "a\xFF" followed by "b"
        // converts "a", puts U+FFFD for FF, then goes on with "b".
        for (;;) {
            bytes.remove_prefix(convert("UTF-8", "GBK", bytes, text));
            if (bytes.empty()) return text;
            text += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
        }
    }
    std::optional<std::string> fromUtf8(std::string_view text) const override {
        std::string bytes;
        // convert stops at the first byte it cannot take, so a count below the full size means
        // that some character has no GBK form or that the text is no valid UTF-8.
        if (convert("GBK", "UTF-8", text, bytes) != text.size()) return std::nullopt;
        return bytes;
    }
    bool hasTwoByteCharacters() const override { return true; }

private:
    // Appends what converts of `in`, up to the first byte that does not, to `out`; how many
    // bytes of `in` it took.
    static std::size_t convert(const char* to, const char* from, std::string_view in,
                               std::string& out) {
        // A fresh descriptor for the call keeps the state of one conversion from leaking into the
        // next.
        const iconv_t cd = iconv_open(to, from);
        if (cd == reinterpret_cast<iconv_t>(-1)) qFatal("iconv has no GBK");
        // iconv takes a pointer to non-const char for its input but does not write through it, so
        // the cast leaves the caller's bytes as they were.
        char* inAt = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        // Twice the input is enough both ways: a two-byte GBK character grows to at most three
        // bytes of UTF-8, and going to GBK does not lengthen the text.
        std::string buffer(in.size() * 2 + 4, '\0');
        char* outAt = buffer.data();
        std::size_t outLeft = buffer.size();
        ::iconv(cd, &inAt, &inLeft, &outAt, &outLeft);
        iconv_close(cd);
        // outLeft counts the unused end of the buffer, so the zero bytes it was filled with are
        // cut off here. The result of the iconv call is not needed, since inLeft already tells how
        // far it came.
        out.append(buffer.data(), buffer.size() - outLeft);
        return in.size() - inLeft;
    }
};

const Latin1CodePage kLatin1;
const GbkCodePage_iconv kGbk;

// Any name but "GBK" gives Latin-1. The pointer is to a constant of this file, so callers do not
// own it. The cast is needed because the two branches would otherwise be pointers to unrelated
// classes with no common type.
const AnsiCodePage* codePage(const QString& name) {
    return name == QStringLiteral("GBK") ? static_cast<const AnsiCodePage*>(&kGbk) : &kLatin1;
}

// Hex with spaces, since the bytes of a failing case are often no readable text in any encoding.
QString shown(const std::string& bytes) {
    return QString::fromLatin1(QByteArray::fromStdString(bytes).toHex(' '));
}

}  // namespace

// The test tables carry their cells in QVariant, which needs the column types known to Qt. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(TextEncoding)

class TestTextEncoding : public QObject {
    Q_OBJECT

private slots:
    void readingWithACodePage_data() {
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<TextEncoding>("encoding");
        QTest::addColumn<std::string>("text");
        // The cells must be streamed in the order in which the columns were added. Bytes that
        // contain NUL have to be passed as a std::string with a length, because a plain literal
        // would end at the first NUL.
        const auto row = [](const char* name, const char* codePage, std::string bytes,
                            TextEncoding encoding, std::string text) {
            QTest::newRow(name) << QString::fromLatin1(codePage) << bytes << encoding << text;
        };
        row("ASCII alone is the code page's", "Latin-1", "[ExePort]\r\nPort=8080\r\n",
            TextEncoding::Ansi, "[ExePort]\r\nPort=8080\r\n");
        row("empty file is the code page's", "Latin-1", "", TextEncoding::Ansi, "");
        row("valid UTF-8 is UTF-8", "Latin-1", "Path=C:\\程序\\a.exe", TextEncoding::Utf8,
            "Path=C:\\程序\\a.exe");
        // C3 A9 is the pair that the GBK rows below read as a Chinese character. With one-byte
        // characters there is no such clash, so valid UTF-8 wins.
        row("valid UTF-8 of a letter below U+0800 is UTF-8 on one-byte code pages", "Latin-1",
            "Path=C:\\caf\xC3\xA9", TextEncoding::Utf8, "Path=C:\\café");
        // E9 would open a three-byte sequence, but the "t" after it is no continuation byte, so
        // the file cannot be UTF-8.
        row("bytes that are no UTF-8 are the code page's", "Latin-1", "Path=C:\\\xE9t\xE9",
            TextEncoding::Ansi, "Path=C:\\été");
        // ED A0 80 would be U+D800, which UTF-8 does not allow. The three bytes are then read one
        // by one, ED as C3 AD, A0 as C2 A0 and 80 as C2 80.
        row("an encoded surrogate is no UTF-8", "Latin-1", "k=\xED\xA0\x80", TextEncoding::Ansi,
            "k=\xC3\xAD\xC2\xA0\xC2\x80");
        // The mark is taken off, and the stray E9 stays in the text as it is: once a mark is
        // there, invalid UTF-8 does not send the file back to the code page.
        row("UTF-8 mark decides", "Latin-1", "\xEF\xBB\xBFk=\xE9", TextEncoding::Utf8WithMark,
            "k=\xE9");
        row("UTF-16LE mark decides", "Latin-1", std::string("\xFF\xFEk\0=\0", 6),
            TextEncoding::Utf16LittleEndian, "k=");
        // "录" is C2 BC in GBK, the UTF-8 of "¼".
        row("GBK that is valid UTF-8 below U+0800 is GBK", "GBK", "Path=C:\\\xC2\xBC\\a.exe",
            TextEncoding::Ansi, "Path=C:\\录\\a.exe");
        // Two-byte UTF-8 sequences look just like GBK characters, so on a two-byte code page they
        // do not count as proof of UTF-8.
        row("UTF-8 of a letter below U+0800 is GBK", "GBK", "k=\xC3\xA9", TextEncoding::Ansi,
            "k=茅");
        // The Chinese characters here take three bytes each in UTF-8, and the rest is ASCII, so no
        // two-byte sequence casts doubt on it.
        row("Notepad's UTF-8 of a Chinese path is UTF-8", "GBK",
            "[ExePort]\r\nPath=C:\\程序\\看门狗.exe\r\n", TextEncoding::Utf8,
            "[ExePort]\r\nPath=C:\\程序\\看门狗.exe\r\n");
        row("UTF-8 of a character outside the BMP is UTF-8", "GBK", "k=\xF0\x9F\x98\x80",
            TextEncoding::Utf8, "k=😀");
        // The six bytes after the backslash are valid UTF-8 for two characters, yet the single
        // pair C2 BC decides for the whole file, and they are read as three GBK characters
        // instead.
        row("one letter below U+0800 among Chinese makes the file GBK", "GBK",
            "k=\xC2\xBC\r\nPath=C:\\\xE6\x96\x87\xE4\xBB\xB6", TextEncoding::Ansi,
            "k=录\r\nPath=C:\\鏂囦欢");
        // B3 is a continuation byte and cannot start a UTF-8 character, so there is no doubt to
        // settle.
        row("GBK that is no UTF-8 is GBK", "GBK", "Path=C:\\\xB3\xCC\xD0\xF2", TextEncoding::Ansi,
            "Path=C:\\程序");
        row("UTF-8 mark decides on GBK too", "GBK", "\xEF\xBB\xBFk=\xC2\xBC",
            TextEncoding::Utf8WithMark, "k=\xC2\xBC");
    }

    void readingWithACodePage() {
        QFETCH(QString, codePage);
        QFETCH(std::string, bytes);
        QFETCH(TextEncoding, encoding);
        QFETCH(std::string, text);
        // The leading :: is needed because the fetched QString codePage hides the function of the
        // same name.
        const DecodedText decoded = decodeText(bytes, ::codePage(codePage));
        QCOMPARE(decoded.encoding, encoding);
        QCOMPARE(decoded.text, text);
    }

    void writingWithACodePage_data() {
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<TextEncoding>("encoding");
        QTest::addColumn<std::string>("text");
        QTest::addColumn<std::optional<std::string>>("bytes");
        // nullopt in the last column means that the writer must refuse and produce nothing.
        const auto row = [](const char* name, const char* codePage, TextEncoding encoding,
                            std::string text, std::optional<std::string> bytes) {
            QTest::newRow(name) << QString::fromLatin1(codePage) << encoding << text << bytes;
        };
        row("text that fits stays in the code page", "Latin-1", TextEncoding::Ansi, "k=été",
            "k=\xE9t\xE9");
        // U+7A0B does not fit, so the whole text moves to UTF-16LE, "é" included. The length of 10
        // is the mark and four units of two bytes, the last written low byte first as 0B 7A.
        row("a character outside it switches to UTF-16LE with a mark", "Latin-1",
            TextEncoding::Ansi, "k=\xC3\xA9程", std::string("\xFF\xFEk\0=\0\xE9\0\x0B\x7A", 10));
        // "Ã©" is C3 A9 in Latin-1, which reads back as the UTF-8 of "é".
        row("bytes that would read back as UTF-8 switch to UTF-16LE", "Latin-1", TextEncoding::Ansi,
            "k=\xC3\x83\xC2\xA9", std::string("\xFF\xFEk\0=\0\xC3\0\xA9\0", 10));
        row("a UTF-8 file takes UTF-8", "Latin-1", TextEncoding::Utf8, "k=程", "k=程");
        // A final E9 is a sequence cut short, so without a mark these bytes would be read through
        // the code page and "程" would come back as other text.
        row("a UTF-8 file refuses bytes that would read back in the code page", "Latin-1",
            TextEncoding::Utf8, "k=程\xE9", std::nullopt);
        // C2 BC is also valid UTF-8, but the reader takes such a pair as GBK on this code page, so
        // no switch is needed.
        row("GBK that reads back as GBK stays GBK", "GBK", TextEncoding::Ansi, "Path=C:\\录\\a.exe",
            "Path=C:\\\xC2\xBC\\a.exe");
        // "鏂囦欢" is E6 96 87 E4 BB B6 in GBK, the UTF-8 of "文件".
        row("GBK that would read back as UTF-8 of Chinese switches to UTF-16LE", "GBK",
            TextEncoding::Ansi, "k=鏂囦欢",
            std::string("\xFF\xFEk\0=\0\xC2\x93\xE6\x56\x22\x6B", 12));
        row("a UTF-8 file of Chinese stays without a mark", "GBK", TextEncoding::Utf8,
            "Path=C:\\程序\\a.exe", "Path=C:\\程序\\a.exe");
        // C3 A9 would make the reader choose GBK, as in the reading rows. The mark settles it and
        // keeps the file in UTF-8.
        row("a UTF-8 file that would read back as GBK gets a UTF-8 mark", "GBK", TextEncoding::Utf8,
            "Path=C:\\程序\\caf\xC3\xA9", "\xEF\xBB\xBFPath=C:\\程序\\caf\xC3\xA9");
        row("a UTF-8 file left with ASCII alone stays without a mark", "GBK", TextEncoding::Utf8,
            "Port=8080", "Port=8080");
        row("a UTF-8 file refuses bytes that are no UTF-8", "GBK", TextEncoding::Utf8, "k=程\xFF",
            std::nullopt);
    }

    void writingWithACodePage() {
        QFETCH(QString, codePage);
        QFETCH(TextEncoding, encoding);
        QFETCH(std::string, text);
        QFETCH(std::optional<std::string>, bytes);
        const std::optional<std::string> written =
            encodeText({encoding, text, {}}, ::codePage(codePage));
        QCOMPARE(written, bytes);
        // Compares the text and not the encoding, which may change: a UTF-8 file left with ASCII
        // alone carries nothing that shows it was UTF-8.
        if (written) QCOMPARE(decodeText(*written, ::codePage(codePage)).text, text);
    }

    // As the system's UTF-8 decoder gives it: one U+FFFD for each longest start of a character.
    void readableValueOfAMarkedFile_data() {
        QTest::addColumn<TextEncoding>("encoding");
        QTest::addColumn<std::string>("value");
        QTest::addColumn<std::string>("readable");
        const auto row = [](const char* name, TextEncoding encoding, std::string value,
                            std::string readable) {
            QTest::newRow(name) << encoding << value << readable;
        };
        const std::string bad = "\xEF\xBF\xBD";
        row("valid UTF-8 as it is", TextEncoding::Utf8WithMark, "C:\\程序\\😀.exe",
            "C:\\程序\\😀.exe");
        // The literal is split because a hex escape takes as many hex digits as follow, and "b" is
        // one.
        row("a byte that starts nothing", TextEncoding::Utf8WithMark,
            "a\xFF"
            "b",
            "a" + bad + "b");
        row("a lone continuation byte", TextEncoding::Utf8WithMark, "\x80", bad);
        row("a character cut short before ASCII is one sequence", TextEncoding::Utf8WithMark,
            "\xE7\xA8"
            "x",
            bad + "x");
        // F0 9F 98 is a valid start that lacks its last byte, so the three bytes give one U+FFFD,
        // not three.
        row("a character cut short at the end is one sequence", TextEncoding::Utf8WithMark,
            "x\xF0\x9F\x98", "x" + bad);
        // C0 can start no valid character and AF can only continue one, so they are replaced
        // separately.
        row("overlong form", TextEncoding::Utf8WithMark, "\xC0\xAF", bad + bad);
        // After E0 the second byte must be A0 or higher. 80 is not, so E0 stands alone and the two
        // bytes after it are stray continuation bytes.
        row("overlong three-byte form", TextEncoding::Utf8WithMark, "\xE0\x80\xAF",
            bad + bad + bad);
        row("encoded surrogate", TextEncoding::Utf8WithMark, "\xED\xA0\x80", bad + bad + bad);
        // After F4 the second byte may go up to 8F, so 90 already breaks the sequence and the four
        // bytes are replaced one by one.
        row("past U+10FFFF", TextEncoding::Utf8WithMark, "\xF4\x90\x80\x80", bad + bad + bad + bad);
        row("two characters cut short in a row", TextEncoding::Utf8WithMark, "\xE7\xA8\xE7\xA8",
            bad + bad);
        row("a file without a mark hands its bytes on", TextEncoding::Utf8, "a\xFF", "a\xFF");
        // In the decoded text a lone UTF-16 surrogate has the form ED A0 80. It is kept here,
        // while the same bytes from a marked UTF-8 file are replaced.
        row("a UTF-16 file hands a lone surrogate on", TextEncoding::Utf16LittleEndian,
            "\xED\xA0\x80", "\xED\xA0\x80");
    }

    void readableValueOfAMarkedFile() {
        QFETCH(TextEncoding, encoding);
        QFETCH(std::string, value);
        QFETCH(std::string, readable);
        QCOMPARE(readableValue(value, encoding), readable);
    }

    // Whatever a file holds, what the program writes reads back as the text it wrote.
    void everyWriteReadsBack_data() {
        QTest::addColumn<QString>("codePage");
        QTest::newRow("Latin-1") << QStringLiteral("Latin-1");
        QTest::newRow("GBK") << QStringLiteral("GBK");
    }

    void everyWriteReadsBack() {
        QFETCH(QString, codePage);
        const AnsiCodePage* ansi = ::codePage(codePage);
        // The fixed seed makes a failure repeat. Plain remainders are used on the engine's
        // numbers, whose sequence the C++ standard fixes, unlike the results of its distributions.
        std::mt19937 engine(936);
        // The empty string stands twice so that two draws in five have no mark and the reader has
        // to judge by the bytes. The 5 and the 9 in the draws below must match the lengths of
        // these arrays.
        const std::string marks[] = {"", "", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
        const std::string pieces[] = {
            "a",        "=",           "\r\n", "\xE9", "\xC3\xA9", "程", "\xF0\x9F\x98\x80",
            "\xC2\xBC", "\xE6\x96\x87"};
        for (int n = 0; n < 20000; ++n) {
            std::string bytes = marks[engine() % 5];
            const std::size_t size = engine() % 12;
            for (std::size_t i = 0; i < size; ++i) {
                // Random bytes alone would seldom form valid characters, so about half the steps
                // add a ready piece that touches one of the reading rules.
                if (engine() % 2)
                    bytes += pieces[engine() % 9];
                else
                    bytes += static_cast<char>(engine() % 256);
            }
            const DecodedText decoded = decodeText(bytes, ansi);
            const std::optional<std::string> written = encodeText(decoded, ansi);
            // Only a UTF-8 or UTF-16 file that holds bytes it cannot hold is refused.
            if (!written) {
                // A code page file can always fall back to UTF-16LE, so a refusal there is a
                // failure.
                QVERIFY2(decoded.encoding != TextEncoding::Ansi, qPrintable(shown(bytes)));
                continue;
            }
            QVERIFY2(decodeText(*written, ansi).text == decoded.text, qPrintable(shown(bytes)));
        }
    }

    void newFileForm() {
        // The full name is needed since this test method hides the function it tests.
        QCOMPARE(tarnwick::settings::newFileForm(&kLatin1).encoding,
                 TextEncoding::Utf16LittleEndian);
        QCOMPARE(tarnwick::settings::newFileForm(&kLatin1).lineEnd, std::string_view("\r\n"));
        // A null code page stands for a system without one: new files are then UTF-8 with LF, and
        // otherwise UTF-16LE with CR LF.
        QCOMPARE(tarnwick::settings::newFileForm(nullptr).encoding, TextEncoding::Utf8);
        QCOMPARE(tarnwick::settings::newFileForm(nullptr).lineEnd, std::string_view("\n"));
    }
};

QTEST_APPLESS_MAIN(TestTextEncoding)
#include "tst_textencoding.moc"
