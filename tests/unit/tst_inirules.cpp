// Property runs of the settings file's line rules over many generated and mutated files: a save
// owns only its lines. The files come from a fixed pseudo-random sequence, so a failure names a
// case that the next run shows again.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <QTest>

#include "FileBytes.h"
#include "core/IniText.h"
#include "core/TextEncoding.h"
#include "settings/IniFile.h"

using namespace tarnwick::settings;

namespace {

// Each test makes its own Random from a fixed start, so the cases of one test do not depend on
// another. Every draw advances the engine: a draw added, dropped or moved in a generator changes
// the cases that follow it.
class Random {
public:
    // std::mt19937's sequence is fixed by the standard, unlike the distributions'.
    explicit Random(std::uint32_t start) : engine_(start) {}
    // The result lies between 0 and n - 1. n must not be zero, as the remainder would be
    // undefined; generatedFile passes size + 1 for that reason.
    std::size_t below(std::size_t n) { return engine_() % n; }
    bool percent(unsigned chance) { return engine_() % 100 < chance; }
    template <typename T>
    const T& pick(const std::vector<T>& items) {
        // The result refers into items, so the list must not be empty and must outlive the use of
        // the reference.
        return items[below(items.size())];
    }

private:
    std::mt19937 engine_;
};

// Lines with a NUL inside are built with an explicit length, because a plain literal would end at
// the NUL: "Path=a\0b" has 8 bytes, but only 6 would arrive.
const std::vector<std::string> kLines = {"[ExePort]",
                                         "[ExeSchedule]",
                                         "[exeport]",
                                         "  [ EXESCHEDULE ] ; note",
                                         "[ExePort",
                                         "[Other]",
                                         "[",
                                         "[]",
                                         "]",
                                         "Path=C:\\程序\\a.exe",
                                         "Port=8080",
                                         "port = 9000 ",
                                         "PATH=\"  quoted  \"",
                                         "Hours=0x0C",
                                         "hours=",
                                         "Path",
                                         "=",
                                         "==",
                                         "Path==x",
                                         "; comment",
                                         "# hash",
                                         "",
                                         "   ",
                                         "\t",
                                         "key=\xFF\xFE",
                                         "\xFF\xFEkey=1",
                                         "\xEF\xBB\xBF[ExePort]",
                                         std::string("nul\0here", 8),
                                         "值=中文",
                                         "\"Path\"=x",
                                         "Port='8080'",
                                         std::string("Path=a\0b", 8),
                                         "[ExePort ; no closing bracket",
                                         "\xEF\xBB\xBF\xC0\xFF=\xE7\xA8"};
const std::vector<std::string> kLineEnds = {"\n", "\r\n", "\r"};
// Three of the six entries are empty, so about half of the files start without a byte order mark;
// the others are UTF-8, UTF-16 little endian and UTF-16 big endian. The lines are not converted to
// match, so behind a UTF-16 mark their bytes pair up into arbitrary units.
const std::vector<std::string> kMarks = {"", "", "", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
// The NUL is made by count, since the literal "\0" would give an empty string.
const std::vector<std::string> kBytes = {
    "[", "]", "=", "\r", "\n", " ", "\t", "\"", std::string(1, '\0'), "\xFF", "\xFE", "\xEF", "a"};

std::string generatedFile(Random& random) {
    std::string file = random.pick(kMarks);
    // Between 0 and 11 lines; a file may thus be empty or hold nothing but its mark.
    const std::size_t lines = random.below(12);
    for (std::size_t i = 0; i < lines; ++i) {
        file += random.pick(kLines);
        // The line end is picked anew for each line, so one file can mix all three kinds. The last
        // line stays open in about 30 of 100 files, the case in which a save must end it before it
        // adds lines.
        if (i + 1 < lines || random.percent(70)) file += random.pick(kLineEnds);
    }
    // Mutations: any byte anywhere, cut pieces, repeated pieces.
    const std::size_t mutations = random.percent(50) ? random.below(6) : 0;
    for (std::size_t m = 0; m < mutations; ++m) {
        // The position may equal the size, which means the end of the file. insert, erase and
        // substr accept that position and would throw for a greater one.
        const std::size_t at = random.below(file.size() + 1);
        switch (random.below(4)) {
            case 0:
                file.insert(at, random.pick(kBytes));
                break;
            case 1:
                file.insert(at, 1, static_cast<char>(random.below(256)));
                break;
            case 2:
                file.erase(at, random.below(8));
                break;
            default:
                // substr makes a copy first, so the piece ends up twice in a row: "abcd" with
                // position 1 and length 2 becomes "abcbcd".
                file.insert(at, file.substr(at, random.below(20)));
                break;
        }
    }
    return file;
}

// The order of these in a save counts, because saved applies them from front to back to the same
// text.
struct Write {
    std::string section;
    std::string key;
    std::string value;
};

// Each value must pass isStorable with the sections and keys of generatedSave, as
// saveOwnsOnlyItsLines asserts. Blanks or quotes at both ends exercise storedForm, and the bytes
// FF FE, which are no UTF-8, exercise refusedBy.
const std::vector<std::string> kValues = {
    "",    "8080", "C:\\程序\\app.exe", " blanks ", "\"q\"", "'q'", "'q\"",
    "'",   "a=b",  "[ExePort]",         "; x",      "\"",    "😀",   "\xFF\xFE",
    "0x0C"};

// One save: the program's four values, or one value of a section and key in any spelling.
std::vector<Write> generatedSave(Random& random) {
    if (random.percent(50)) {
        // Inside braces the picks are evaluated from left to right. As arguments in parentheses
        // their order would be left to the compiler, and the same start could give other cases
        // elsewhere.
        return {{"ExePort", "Path", random.pick(kValues)},
                {"ExePort", "Port", random.pick(kValues)},
                {"ExeSchedule", "Path", random.pick(kValues)},
                {"ExeSchedule", "Hours", random.pick(kValues)}};
    }
    // No line of kLines is a header for New, so this section normally has to be added, while
    // EXEPORT should meet the headers spelled in another case.
    const std::vector<std::string> sections = {"ExePort", "EXEPORT", "ExeSchedule", "New"};
    const std::vector<std::string> keys = {"Path", "port", "Hours", "\"Path\"", "值"};
    return {{random.pick(sections), random.pick(keys), random.pick(kValues)}};
}

// The lines of a text, each with its line end.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        // A lone "\r" ends a line too, and "\r\n" counts as one end: "a\r\nb\rc" gives "a\r\n",
        // "b\r" and "c". Text that ends with a line end yields no empty line after it, so joining
        // the pieces gives back the text.
        std::size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string::npos) {
            end = text.size();
        } else {
            end += text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end;
    }
    return lines;
}

// The line without its end, as a view into the caller's bytes; those must stay alive and unchanged
// while the view is used.
std::string_view contentOf(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// Folds the letters A to Z only, so the bytes of a key such as 值 have to match exactly. The size
// is compared first, which keeps std::equal from reading past the end of b.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// How a value appears after the "=" of its line.
std::string storedForm(const std::string& value) {
    const bool blankAtEnd = !value.empty() && (value.front() == ' ' || value.back() == ' ');
    const auto isQuote = [](char c) { return c == '"' || c == '\''; };
    // Any quote at the front with any quote at the back counts, even a mixed pair: 'q" is stored
    // as "'q"". A single quote character is too short to be a pair and is stored bare.
    const bool quoted = value.size() >= 2 && isQuote(value.front()) && isQuote(value.back());
    return blankAtEnd || quoted ? '"' + value + '"' : value;
}

// A line of the save's own: an old entry of a written key with only its value changed.
bool isRewrite(std::string_view old, std::string_view now, const std::vector<Write>& save) {
    // The line ends are compared before they are cut off, so a rewrite that turned "\r\n" into
    // "\n" does not count as the save's own line.
    if (old.substr(contentOf(old).size()) != now.substr(contentOf(now).size())) return false;
    old = contentOf(old);
    now = contentOf(now);
    const std::size_t equals = old.find('=');
    if (equals == std::string_view::npos) return false;
    std::size_t valueBegin = equals + 1;
    // Blanks after the "=" belong to the part that must stay, blanks after the old value do not:
    // with Port set to 8080, "port = 9000 " may only become "port = 8080".
    while (valueBegin < old.size() && (old[valueBegin] == ' ' || old[valueBegin] == '\t'))
        ++valueBegin;
    if (now.substr(0, valueBegin) != old.substr(0, valueBegin)) return false;
    for (const Write& write : save) {
        if (sameIgnoringCase(trimmed(old.substr(0, equals)), write.key) &&
            now.substr(valueBegin) == storedForm(write.value))
            return true;
    }
    return false;
}

// A line that the save adds: a header or an entry of its own.
bool isAdded(std::string_view line, const std::vector<Write>& save) {
    // An added line must carry a line end, even as the last one of the file.
    if (contentOf(line).size() == line.size()) return false;
    line = contentOf(line);
    for (const Write& write : save) {
        // An added line has to use the save's own spelling, with no blanks around the "=".
        if (line == '[' + write.section + ']' || line == write.key + '=' + storedForm(write.value))
            return true;
    }
    return false;
}

// Whether `after` is `before` with lines of the save rewritten or added, every other line
// byte for byte in its place (the last line may gain a line end).
bool onlyOwnLinesChanged(const std::string& before, const std::string& after,
                         const std::vector<Write>& save) {
    // Pairing the lines greedily could go wrong, since an added line may equal an old one. The
    // table therefore follows every possible pairing at once.
    const std::vector<std::string> old = linesOf(before);
    const std::vector<std::string> now = linesOf(after);
    // reachable[i][j]: the first i old lines account for the first j new ones.
    std::vector<std::vector<bool>> reachable(old.size() + 1, std::vector<bool>(now.size() + 1));
    reachable[0][0] = true;
    // Steps lead to the next column or the next row, so a cell is final by the time this order
    // reaches it.
    for (std::size_t i = 0; i <= old.size(); ++i) {
        for (std::size_t j = 0; j <= now.size(); ++j) {
            if (!reachable[i][j]) continue;
            if (j < now.size() && isAdded(now[j], save)) reachable[i][j + 1] = true;
            // Added lines may still follow when the old ones are used up, so this check comes
            // after the step above. Below it both indexes are valid.
            if (i == old.size() || j == now.size()) continue;
            // The last line may gain a line end when lines are added after it.
            std::string oldLine = old[i];
            // The open last line borrows the end of the new line for the comparison: "Port=1" then
            // matches "Port=1\r\n", and a rewrite of it may gain an end as well.
            if (i + 1 == old.size() && contentOf(oldLine).size() == oldLine.size())
                oldLine += now[j].substr(contentOf(now[j]).size());
            if (old[i] == now[j] || oldLine == now[j] || isRewrite(oldLine, now[j], save))
                reachable[i + 1][j + 1] = true;
        }
    }
    // No step passes over an old line alone, so a lost line leaves this corner unreachable, and so
    // does a new line that nothing explains.
    return reachable[old.size()][now.size()];
}

// The save done in memory: the encoding found by decodeText travels in decoded to encodeText, and
// an empty result means the save was refused. filesOnDiskFollowTheRules also takes this as the
// expected content of the real file.
std::optional<std::string> saved(const std::string& file, const std::vector<Write>& save) {
    DecodedText decoded = decodeText(file);
    for (const Write& write : save) setValue(decoded.text, write.section, write.key, write.value);
    return encodeText(decoded);
}

// A UTF-16 file cannot take a value that is no UTF-8; such a save is refused whole.
bool refusedBy(const std::string& file, const std::vector<Write>& save) {
    const TextEncoding encoding = decodeText(file).encoding;
    if (encoding != TextEncoding::Utf16LittleEndian && encoding != TextEncoding::Utf16BigEndian)
        return false;
    for (const Write& write : save) {
        // The way through QString replaces bytes that are no UTF-8 with U+FFFD, so such a value
        // comes back different. One is enough to refuse the whole save.
        if (!QString::fromStdString(write.value).toStdString().empty() &&
            QString::fromStdString(write.value).toStdString() != write.value)
            return true;
    }
    return false;
}

// Hex keeps NULs, line ends and broken UTF-8 visible in a message: "[" and a line feed show as "5b
// 0a".
QString shown(const std::string& bytes) {
    return QString::fromLatin1(QByteArray::fromStdString(bytes).toHex(' '));
}

// A failing case as the run made it: its number, the file's bytes and the save's values.
QString describe(int n, const std::string& file, const std::vector<Write>& save) {
    QString text = QStringLiteral("case %1: file %2; save").arg(n).arg(shown(file));
    for (const Write& write : save) {
        text += QStringLiteral(" [%1] %2=%3;")
                    .arg(QString::fromStdString(write.section), QString::fromStdString(write.key),
                         shown(write.value));
    }
    return text;
}

}  // namespace

// The three tests build on each other: first the encoding alone, then the line rules in memory,
// then IniFile against the result of those rules.
class TestIniRules : public QObject {
    Q_OBJECT

private slots:
    void decodingAndEncodingGiveBackTheSameBytes() {
        Random random(1);
        for (int n = 0; n < 20000; ++n) {
            std::string bytes = random.pick(kMarks);
            const std::size_t size = random.below(40);
            // Arbitrary bytes behind a UTF-16 mark include odd lengths and halves of surrogate
            // pairs, and these must survive the round trip too.
            for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(random.below(256));
            QVERIFY2(encodeText(decodeText(bytes)) == bytes, qPrintable(shown(bytes)));
        }
    }

    void saveOwnsOnlyItsLines() {
        Random random(20261215);
        for (int n = 0; n < 20000; ++n) {
            const std::string file = generatedFile(random);
            const std::vector<Write> save = generatedSave(random);
            // isStorable knows nothing of the file's encoding, so it must also accept a value that
            // a UTF-16 file then refuses.
            for (const Write& write : save)
                QVERIFY(isStorable(write.section, write.key, write.value));
            const QString failure = describe(n, file, save);
            const std::optional<std::string> saving = saved(file, save);
            // Exactly one of the two must hold: a result, or a reason to refuse.
            QVERIFY2(saving.has_value() != refusedBy(file, save), qPrintable(failure));
            if (!saving) continue;
            const std::string& once = *saving;
            // Saving the same values again must change nothing. An empty result compares unequal
            // to the text, so a refusal here fails as well.
            QVERIFY2(saved(once, save) == once, qPrintable(failure));
            const DecodedText before = decodeText(file);
            const DecodedText after = decodeText(once);
            // An empty file has no encoding to keep, so the save may choose one.
            QVERIFY2(after.encoding == before.encoding || file.empty(), qPrintable(failure));
            QVERIFY2(onlyOwnLinesChanged(before.text, after.text, save), qPrintable(failure));
            // No growth but by the entries (and headers) it adds.
            std::size_t added = 2;
            // The 2 above allows a "\r\n" gained by the last old line. The 7 covers two brackets,
            // an "=" and two line ends of 2 bytes: ExePort, Port and 8080 give 7 + 4 + 4 + 7 = 22,
            // the size of "[ExePort]\r\n" plus "Port=8080\r\n".
            for (const Write& write : save)
                added +=
                    write.section.size() + write.key.size() + storedForm(write.value).size() + 7;
            QVERIFY2(after.text.size() <= before.text.size() + added, qPrintable(failure));
            // Each value reads back, the last written one of a key winning.
            for (const Write& write : save) {
                std::string expected = write.value;
                for (const Write& later : save) {
                    if (sameIgnoringCase(later.section, write.section) &&
                        sameIgnoringCase(later.key, write.key))
                        expected = later.value;
                }
                QVERIFY2(findValue(after.text, write.section, write.key) == expected,
                         qPrintable(failure));
            }
        }
    }

    // The same through real files: what is on disk is what the rules give.
    void filesOnDiskFollowTheRules() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        Random random(7);
        for (int n = 0; n < 200; ++n) {
            const std::string file = generatedFile(random);
            const std::vector<Write> save = generatedSave(random);
            std::vector<IniValue> values;
            for (const Write& write : save)
                values.push_back({write.section, write.key, write.value});
            writeBytes(path, QByteArray::fromStdString(file));
            // One object does both writes and the read, so anything it kept from an earlier call
            // would show in the comparisons.
            IniFile ini(path.toStdString());
            const QString failure = describe(n, file, save);
            if (refusedBy(file, save)) {
                // A refusal must report failure and also leave the file's bytes as they were, with
                // none of the values written.
                QVERIFY2(!ini.writeStrings(values), qPrintable(failure));
                QVERIFY2(readBytes(path).toStdString() == file, qPrintable(failure));
                continue;
            }
            QVERIFY2(ini.writeStrings(values), qPrintable(failure));
            const QByteArray once = readBytes(path);
            QVERIFY2(once.toStdString() == saved(file, save), qPrintable(failure));
            // A write that has nothing to change still has to report success.
            QVERIFY2(ini.writeStrings(values), qPrintable(failure));
            QVERIFY2(readBytes(path) == once, qPrintable(failure));
            // A value that is no UTF-8 reads with U+FFFD from a file with a UTF-8 mark.
            const Write& last = save.back();
            // Taken from the written file, not the generated one, because the encoding of an empty
            // file may differ after the save.
            const TextEncoding encoding = decodeText(once.toStdString()).encoding;
            // The fallback equals none of kValues, so an entry that is not found cannot pass as a
            // value.
            QVERIFY2(ini.readString(last.section, last.key, "<missing>") ==
                         readableValue(last.value, encoding),
                     qPrintable(failure));
        }
    }
};

QTEST_APPLESS_MAIN(TestIniRules)
#include "tst_inirules.moc"
