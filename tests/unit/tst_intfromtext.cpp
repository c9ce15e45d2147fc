/*
 * Checks the conversion of a whole text to a signed 32-bit number, and the fallback to a default
 * when the text is not such a number. Qt Test calls convert_data once to fill a table and then
 * runs convert for each row of it. The rows pair accepted spellings with close variants that must
 * be refused, mainly around the limits of the range, the prefixes and the signs. A separate test
 * varies the default itself.
 */
#include <cstdint>
#include <string>

#include <QTest>

#include "core/IntFromText.h"

using tarnwick::settings::intFromText;

// A default that no row converts to, so that "gave the default" cannot pass by chance.
constexpr std::int32_t kDefault = 777;

class TestIntFromText : public QObject {
    Q_OBJECT

private slots:
    void convert_data() {
        // The column names and types must match the QFETCH lines in convert. QByteArray lets a row
        // carry a NUL or bytes that are not ASCII.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("expected");

        // Decimal numbers.
        QTest::newRow("plain decimal") << QByteArray("8080") << 8080;
        QTest::newRow("zero") << QByteArray("0") << 0;
        QTest::newRow("leading zeros") << QByteArray("0080") << 80;
        // Leading zeros do not use up the range, so a limit on the mere count of digits would fail
        // here.
        QTest::newRow("many leading zeros") << QByteArray("000000000000000000001") << 1;
        QTest::newRow("plus sign") << QByteArray("+8080") << 8080;
        QTest::newRow("minus sign") << QByteArray("-3") << -3;
        QTest::newRow("minus zero") << QByteArray("-0") << 0;
        QTest::newRow("leading blanks and a plus sign") << QByteArray("  +8080") << 8080;
        QTest::newRow("leading blanks and a minus sign") << QByteArray("   -12") << -12;

        // Decimal range, checked with the sign.
        QTest::newRow("largest") << QByteArray("2147483647") << 2147483647;
        QTest::newRow("one above the largest") << QByteArray("2147483648") << kDefault;
        // The magnitude 2147483648 is valid only with a minus, so the range cannot be checked
        // before the sign is known. The value is written as a difference because the literal
        // 2147483648 does not fit an int, and the column needs an int.
        QTest::newRow("smallest") << QByteArray("-2147483648") << int(-2147483647 - 1);
        QTest::newRow("one below the smallest") << QByteArray("-2147483649") << kDefault;
        QTest::newRow("largest with leading zeros") << QByteArray("002147483647") << 2147483647;
        // Twenty nines exceed even 64 bits, so the overflow has to be noticed while the digits are
        // read.
        QTest::newRow("far out of range") << QByteArray("99999999999999999999") << kDefault;
        QTest::newRow("plus sign on one above the largest")
            << QByteArray("+2147483648") << kDefault;

        // Hexadecimal numbers, every prefix.
        QTest::newRow("dollar prefix") << QByteArray("$1F90") << 8080;
        QTest::newRow("0x prefix") << QByteArray("0x1F90") << 8080;
        QTest::newRow("0X prefix") << QByteArray("0X1F90") << 8080;
        QTest::newRow("x prefix") << QByteArray("x1f90") << 8080;
        QTest::newRow("X prefix") << QByteArray("X1f90") << 8080;
        QTest::newRow("mixed-case digits") << QByteArray("$1f9A") << 0x1F9A;
        QTest::newRow("hex zero") << QByteArray("$0") << 0;
        QTest::newRow("blanks and a sign before the prefix") << QByteArray("  +$10") << 16;
        QTest::newRow("minus negates a hex number") << QByteArray("-$10") << -16;
        QTest::newRow("minus with 0x") << QByteArray("-0x10") << -16;

        // Hexadecimal: eight significant digits as two's complement.
        QTest::newRow("eight F digits are -1") << QByteArray("$FFFFFFFF") << -1;
        QTest::newRow("largest positive") << QByteArray("$7FFFFFFF") << 2147483647;
        QTest::newRow("top bit alone is the smallest")
            << QByteArray("$80000000") << int(-2147483647 - 1);
        QTest::newRow("minus on -1 gives 1") << QByteArray("-$FFFFFFFF") << 1;
        // Negating -2147483648 gives 2147483648, which wraps modulo 2 to the power of 32 to the
        // same bits. A plain signed negation would overflow.
        QTest::newRow("minus on the smallest wraps to itself")
            << QByteArray("-$80000000") << int(-2147483647 - 1);
        QTest::newRow("nine significant digits") << QByteArray("$100000000") << kDefault;
        QTest::newRow("leading zeros do not count") << QByteArray("$000000001F90") << 8080;
        QTest::newRow("leading zeros before eight digits")
            << QByteArray("0x00000000FFFFFFFF") << -1;
        // No significant digit is left here, yet digits were present, so the result is 0 and not
        // the default as for a bare prefix.
        QTest::newRow("only zeros after the prefix") << QByteArray("$0000000000000") << 0;

        // Everything else gives the default.
        QTest::newRow("empty") << QByteArray("") << kDefault;
        QTest::newRow("blanks only") << QByteArray("   ") << kDefault;
        QTest::newRow("sign alone") << QByteArray("-") << kDefault;
        QTest::newRow("plus alone") << QByteArray("+") << kDefault;
        QTest::newRow("blank and sign") << QByteArray(" -") << kDefault;
        QTest::newRow("two signs") << QByteArray("+-1") << kDefault;
        QTest::newRow("double minus") << QByteArray("--1") << kDefault;
        QTest::newRow("blank after the sign") << QByteArray("- 1") << kDefault;
        // Blanks are skipped in front only; one behind the number spoils it, and a tab is refused
        // on either side.
        QTest::newRow("trailing blank") << QByteArray("8080 ") << kDefault;
        QTest::newRow("tab before") << QByteArray("\t80") << kDefault;
        QTest::newRow("tab after") << QByteArray("80\t") << kDefault;
        QTest::newRow("line break after") << QByteArray("80\n") << kDefault;
        // The literal is split because a hex escape takes all hex digits that follow: "\xA080"
        // would be one escape.
        QTest::newRow("no-break space before") << QByteArray(
                                                      "\xC2\xA0"
                                                      "80")
                                               << kDefault;
        QTest::newRow("0x without digits") << QByteArray("0x") << kDefault;
        QTest::newRow("dollar without digits") << QByteArray("$") << kDefault;
        QTest::newRow("x without digits") << QByteArray("x") << kDefault;
        QTest::newRow("minus and prefix without digits") << QByteArray("-$") << kDefault;
        QTest::newRow("letter in a decimal number") << QByteArray("80a") << kDefault;
        // Without a prefix the F is no digit, and the 1 before it must not be returned as a
        // partial result.
        QTest::newRow("hex digits without a prefix") << QByteArray("1F90") << kDefault;
        QTest::newRow("non-hex letter in a hex number") << QByteArray("$1G") << kDefault;
        QTest::newRow("sign after the prefix") << QByteArray("$-1") << kDefault;
        QTest::newRow("two prefixes") << QByteArray("$0x1") << kDefault;
        QTest::newRow("00x is no prefix") << QByteArray("00x10") << kDefault;
        QTest::newRow("decimal point") << QByteArray("8.5") << kDefault;
        QTest::newRow("digit grouping") << QByteArray("8,080") << kDefault;
        QTest::newRow("exponent") << QByteArray("1e3") << kDefault;
        // These digits are several bytes each in UTF-8, and only the ASCII digits count.
        QTest::newRow("full-width digits") << QByteArray("８０８０") << kDefault;
        QTest::newRow("text") << QByteArray("abc") << kDefault;
        // The split keeps "\0" and "1" from merging into the octal escape "\01". The length 4
        // carries the bytes past the NUL, which a plain literal would lose.
        QTest::newRow("NUL inside") << QByteArray(
                                           "80\0"
                                           "1",
                                           4)
                                    << kDefault;
    }

    void convert() {
        QFETCH(QByteArray, text);
        QFETCH(int, expected);
        // Passing the size keeps a NUL inside the text; from the pointer alone, the "NUL inside"
        // row would arrive as "80" and convert.
        QCOMPARE(intFromText(std::string(text.constData(), text.size()), kDefault), expected);
    }

    // Different defaults show that the caller's value comes back, even 0, which is also a valid
    // result.
    void defaultIsTheCallers() {
        QCOMPARE(intFromText("", 0), 0);
        QCOMPARE(intFromText("x", 1), 1);
        QCOMPARE(intFromText("8080 ", -5), -5);
    }
};

QTEST_APPLESS_MAIN(TestIntFromText)
#include "tst_intfromtext.moc"
