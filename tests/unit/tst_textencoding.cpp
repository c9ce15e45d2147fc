// How a settings file's bytes are read and written where the system has an ANSI code page, with
// Latin-1 standing in for it: every byte is a character, and anything above U+00FF does not fit.
#include <optional>
#include <random>
#include <string>

#include <QTest>

#include "settings/TextEncoding.h"

using namespace tarnwick::settings;

namespace {

class Latin1CodePage final : public AnsiCodePage {
public:
    std::string toUtf8(std::string_view bytes) const override {
        std::string text;
        for (const char byte : bytes) {
            const auto c = static_cast<unsigned char>(byte);
            if (c < 0x80) {
                text += byte;
            } else {
                text += static_cast<char>(0xC0 | (c >> 6));
                text += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return text;
    }
    std::optional<std::string> fromUtf8(std::string_view text) const override {
        std::string bytes;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x80) {
                bytes += text[i];
                continue;
            }
            if ((c != 0xC2 && c != 0xC3) || i + 1 == text.size()) return std::nullopt;
            bytes += static_cast<char>((c & 0x03) << 6 | (text[++i] & 0x3F));
        }
        return bytes;
    }
};

const Latin1CodePage kLatin1;

QString shown(const std::string& bytes) {
    return QString::fromLatin1(QByteArray::fromStdString(bytes).toHex(' '));
}

}  // namespace

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(TextEncoding)

class TestTextEncoding : public QObject {
    Q_OBJECT

private slots:
    void readingWithACodePage_data() {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<TextEncoding>("encoding");
        QTest::addColumn<std::string>("text");
        QTest::newRow("ASCII alone is the code page's")
            << std::string("[ExePort]\r\nPort=8080\r\n") << TextEncoding::Ansi
            << std::string("[ExePort]\r\nPort=8080\r\n");
        QTest::newRow("empty file is the code page's")
            << std::string() << TextEncoding::Ansi << std::string();
        QTest::newRow("valid UTF-8 is UTF-8")
            << std::string("Path=C:\\程序\\a.exe") << TextEncoding::Utf8
            << std::string("Path=C:\\程序\\a.exe");
        QTest::newRow("bytes that are no UTF-8 are the code page's")
            << std::string("Path=C:\\\xE9t\xE9") << TextEncoding::Ansi
            << std::string("Path=C:\\été");
        QTest::newRow("an encoded surrogate is no UTF-8")
            << std::string("k=\xED\xA0\x80") << TextEncoding::Ansi
            << std::string("k=\xC3\xAD\xC2\xA0\xC2\x80");
        QTest::newRow("UTF-8 mark decides") << std::string("\xEF\xBB\xBFk=\xE9")
                                            << TextEncoding::Utf8WithMark << std::string("k=\xE9");
        QTest::newRow("UTF-16LE mark decides")
            << std::string("\xFF\xFEk\0=\0", 6) << TextEncoding::Utf16LittleEndian
            << std::string("k=");
    }

    void readingWithACodePage() {
        QFETCH(std::string, bytes);
        QFETCH(TextEncoding, encoding);
        QFETCH(std::string, text);
        const DecodedText decoded = decodeText(bytes, &kLatin1);
        QCOMPARE(decoded.encoding, encoding);
        QCOMPARE(decoded.text, text);
    }

    void writingWithACodePage_data() {
        QTest::addColumn<TextEncoding>("encoding");
        QTest::addColumn<std::string>("text");
        QTest::addColumn<std::optional<std::string>>("bytes");
        QTest::newRow("text that fits stays in the code page")
            << TextEncoding::Ansi << std::string("k=été")
            << std::optional<std::string>("k=\xE9t\xE9");
        QTest::newRow("a character outside it switches to UTF-16LE with a mark")
            << TextEncoding::Ansi << std::string("k=\xC3\xA9程")
            << std::optional<std::string>(std::string("\xFF\xFEk\0=\0\xE9\0\x0B\x7A", 10));
        // "Ã©" is C3 A9 in Latin-1, which reads back as the UTF-8 of "é".
        QTest::newRow("bytes that would read back as UTF-8 switch to UTF-16LE")
            << TextEncoding::Ansi << std::string("k=\xC3\x83\xC2\xA9")
            << std::optional<std::string>(std::string("\xFF\xFEk\0=\0\xC3\0\xA9\0", 10));
        QTest::newRow("a UTF-8 file takes UTF-8")
            << TextEncoding::Utf8 << std::string("k=程") << std::optional<std::string>("k=程");
        QTest::newRow("a UTF-8 file refuses bytes that would read back in the code page")
            << TextEncoding::Utf8 << std::string("k=程\xE9") << std::optional<std::string>();
    }

    void writingWithACodePage() {
        QFETCH(TextEncoding, encoding);
        QFETCH(std::string, text);
        QFETCH(std::optional<std::string>, bytes);
        QCOMPARE(encodeText({encoding, text, {}}, &kLatin1), bytes);
    }

    // Whatever a file holds, what the program writes reads back as the text it wrote.
    void everyWriteReadsBack() {
        std::mt19937 engine(936);
        const std::string marks[] = {"", "", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
        const std::string pieces[] = {
            "a", "=", "\r\n", "\xE9", "\xC3\xA9", "程", "\xF0\x9F\x98\x80"};
        for (int n = 0; n < 20000; ++n) {
            std::string bytes = marks[engine() % 5];
            const std::size_t size = engine() % 12;
            for (std::size_t i = 0; i < size; ++i) {
                if (engine() % 2)
                    bytes += pieces[engine() % 7];
                else
                    bytes += static_cast<char>(engine() % 256);
            }
            const DecodedText decoded = decodeText(bytes, &kLatin1);
            const std::optional<std::string> written = encodeText(decoded, &kLatin1);
            // Only a UTF-8 or UTF-16 file that holds bytes it cannot hold is refused.
            if (!written) {
                QVERIFY2(decoded.encoding != TextEncoding::Ansi, qPrintable(shown(bytes)));
                continue;
            }
            QVERIFY2(decodeText(*written, &kLatin1).text == decoded.text, qPrintable(shown(bytes)));
        }
    }

    void newFileForm() {
        QCOMPARE(tarnwick::settings::newFileForm(&kLatin1).encoding,
                 TextEncoding::Utf16LittleEndian);
        QCOMPARE(tarnwick::settings::newFileForm(&kLatin1).lineEnd, std::string_view("\r\n"));
        QCOMPARE(tarnwick::settings::newFileForm(nullptr).encoding, TextEncoding::Utf8);
        QCOMPARE(tarnwick::settings::newFileForm(nullptr).lineEnd, std::string_view("\n"));
    }
};

QTEST_APPLESS_MAIN(TestTextEncoding)
#include "tst_textencoding.moc"
